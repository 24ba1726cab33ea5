// Shader families of the effect container: one assembly template per family, expanded once per member.
//
// A template (<name>.vst or <name>.pst) is shader assembly with placeholders and directive lines:
//   {EXPR}                  replaced by the value of an integer expression (variables, numbers, + - * / %,
//                           comparisons, && || !, ?:, min(a,b), max(a,b)) or by a text variable ({TC})
//   {swz:EXPR}              the component letter x, y, z or w of EXPR 0 to 3 ({chan:EXPR}: R, G, B or A)
//   #set VAR EXPR           defines an integer variable from here on
//   #if EXPR / #elif EXPR / #else / #endif
//   #for VAR FIRST LAST     repeats the block for VAR = FIRST to LAST (inclusive; nothing when LAST < FIRST)
//   #endfor
//   #call NAME VAR=EXPR ... inserts the snippet NAME (the name may hold placeholders) with the variables given
//   #! text                 a note of the template, left out of the program
// Snippets are written in *.psi files of the same folder between "#snippet NAME" and "#endsnippet"; inside
// them the caller's variables are visible, and the arguments of the call besides.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace TfxGen {

struct TemplateScope {
    std::map<std::string, long> ints;
    std::map<std::string, std::string> texts;
};

class TemplateSet {
public:
    // Loads every snippet of the *.psi files named.
    bool LoadSnippets(const std::vector<std::string>& files, std::string& error);
    // Expands the template text with the variables given. Errors name the line of the template.
    bool Expand(const std::string& text, const TemplateScope& scope, std::string& out, std::string& error) const;

private:
    std::map<std::string, std::vector<std::string>> _snippets;

    bool ExpandLines(const std::vector<std::string>& lines, size_t first, size_t last, TemplateScope& scope,
                     std::string& out, std::string& error, int depth) const;
};

// Evaluates an integer expression in a scope (exposed for the family lines of the index).
bool EvaluateExpression(const std::string& text, const TemplateScope& scope, long& value, std::string& error);
// Replaces the placeholders of one line.
bool Substitute(const std::string& line, const TemplateScope& scope, std::string& out, std::string& error);

} // namespace TfxGen
