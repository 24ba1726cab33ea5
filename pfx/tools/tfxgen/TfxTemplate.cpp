/*
 * Expands line-based text templates. Lines starting with # are directives (#set,
 * #if/#elif/#else/#endif, #for/#endfor, #call, and #! for comments), and every other line has its
 * {...} fields replaced from a TemplateScope of integers and texts. An integer expression parser
 * evaluates the fields and directive arguments. LoadSnippets fills the named snippet bodies, so it
 * must run before any Expand that uses #call. ExpandLines walks a range of lines, finds block ends
 * with FindBlockEnd, and recurses into block bodies and snippets.
 */
#include "TfxTemplate.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace TfxGen {

namespace {

// Recursive-descent evaluation of the integer expressions.
class Parser {
public:
    // Holds references to the text and scope, so both must outlive the parser; since the position
    // is never reset, one parser evaluates one expression.
    Parser(const std::string& text, const TemplateScope& scope) : _text(text), _scope(scope) {}

    // Succeeds only when the whole text, apart from trailing spaces, is one expression. The first
    // recorded failure is reported, or a generic message when parsing stopped early: "1 2" stops
    // after 1.
    bool Parse(long& value, std::string& error)
    {
        if (!Ternary(value) || (Skip(), _at != _text.size())) {
            error = _error.empty() ? "cannot read the expression \"" + _text + "\"" : _error;
            return false;
        }
        return true;
    }

private:
    void Skip()
    {
        while (_at < _text.size() && std::isspace(static_cast<unsigned char>(_text[_at]))) ++_at;
    }
    // Consumes the token only when it starts at the next non-space character; on a miss, the
    // position stays after the skipped spaces.
    bool Eat(const char* token)
    {
        Skip();
        const size_t n = std::char_traits<char>::length(token);
        if (_text.compare(_at, n, token) != 0) return false;
        // "<" must not take the first half of "<=" and so on.
        if (n == 1 && _at + 1 < _text.size() &&
            (token[0] == '<' || token[0] == '>' || token[0] == '!' || token[0] == '=') && _text[_at + 1] == '=')
            return false;
        // A lone & or | never matches, so only the doubled forms act as operators.
        if (n == 1 && (token[0] == '&' || token[0] == '|')) return false;
        _at += n;
        return true;
    }
    // ?: binds loosest and nests to the right: 1 ? 2 : 0 ? 3 : 4 gives 2. Both branches are always
    // evaluated, so an error in the unused one still fails.
    bool Ternary(long& v)
    {
        if (!Or(v)) return false;
        if (!Eat("?")) return true;
        long a, b;
        if (!Ternary(a) || !Eat(":") || !Ternary(b)) return Fail("incomplete ?:");
        v = v ? a : b;
        return true;
    }
    // Both operands of || and && are always evaluated and the result is 0 or 1, so an unknown
    // variable on the right fails even when the left side decides the result.
    bool Or(long& v)
    {
        if (!And(v)) return false;
        while (Eat("||")) {
            long r;
            if (!And(r)) return false;
            v = v || r;
        }
        return true;
    }
    bool And(long& v)
    {
        if (!Compare(v)) return false;
        while (Eat("&&")) {
            long r;
            if (!Compare(r)) return false;
            v = v && r;
        }
        return true;
    }
    // All six comparisons share one level and chain from the left: 3 > 2 > 1 is (3 > 2) > 1, which
    // is 1 > 1, giving 0.
    bool Compare(long& v)
    {
        if (!Sum(v)) return false;
        for (;;) {
            long r;
            if (Eat("==")) {
                if (!Sum(r)) return false;
                v = v == r;
            } else if (Eat("!=")) {
                if (!Sum(r)) return false;
                v = v != r;
            } else if (Eat("<=")) {
                if (!Sum(r)) return false;
                v = v <= r;
            } else if (Eat(">=")) {
                if (!Sum(r)) return false;
                v = v >= r;
            } else if (Eat("<")) {
                if (!Sum(r)) return false;
                v = v < r;
            } else if (Eat(">")) {
                if (!Sum(r)) return false;
                v = v > r;
            } else {
                return true;
            }
        }
    }
    bool Sum(long& v)
    {
        if (!Product(v)) return false;
        for (;;) {
            long r;
            if (Eat("+")) {
                if (!Product(r)) return false;
                v += r;
            } else if (Eat("-")) {
                if (!Product(r)) return false;
                v -= r;
            } else {
                return true;
            }
        }
    }
    // Binds tighter than + and -: 2 + 3 * 4 gives 14. Division and remainder truncate toward zero
    // as in C++, so -7 / 2 is -3; a zero divisor fails.
    bool Product(long& v)
    {
        if (!Unary(v)) return false;
        for (;;) {
            long r;
            if (Eat("*")) {
                if (!Unary(r)) return false;
                v *= r;
            } else if (Eat("/") || Eat("%")) {
                // The operator just consumed sits right before the position, because Eat stops
                // after the token.
                const bool divide = _text[_at - 1] == '/';
                if (!Unary(r)) return false;
                if (r == 0) return Fail("division by zero");
                v = divide ? v / r : v % r;
            } else {
                return true;
            }
        }
    }
    // Prefix - and ! nest: --3 gives 3 and !5 gives 0.
    bool Unary(long& v)
    {
        if (Eat("-")) {
            if (!Unary(v)) return false;
            v = -v;
            return true;
        }
        if (Eat("!")) {
            if (!Unary(v)) return false;
            v = !v;
            return true;
        }
        return Primary(v);
    }
    // A value is a parenthesised expression, a decimal literal, min(a, b), max(a, b) or an integer
    // variable of the scope; text variables are not visible here.
    bool Primary(long& v)
    {
        Skip();
        if (Eat("(")) return Ternary(v) && (Eat(")") || Fail("missing )"));
        if (_at < _text.size() && std::isdigit(static_cast<unsigned char>(_text[_at]))) {
            v = 0;
            while (_at < _text.size() && std::isdigit(static_cast<unsigned char>(_text[_at])))
                v = v * 10 + (_text[_at++] - '0');
            return true;
        }
        // Names take letters, digits and underscores. A leading digit was already read as a number
        // above, so "2x" reads 2 and leaves x, which Parse then rejects.
        std::string name;
        while (_at < _text.size() && (std::isalnum(static_cast<unsigned char>(_text[_at])) || _text[_at] == '_'))
            name += _text[_at++];
        if (name.empty()) return Fail("expected a value in \"" + _text + "\"");
        // min and max are read only as functions, so no variable can be named min or max.
        if (name == "min" || name == "max") {
            long a, b;
            if (!Eat("(") || !Ternary(a) || !Eat(",") || !Ternary(b) || !Eat(")")) return Fail("bad " + name);
            v = name == "min" ? (a < b ? a : b) : (a > b ? a : b);
            return true;
        }
        const auto it = _scope.ints.find(name);
        if (it == _scope.ints.end()) return Fail("unknown variable " + name);
        v = it->second;
        return true;
    }
    // Keeps only the first message and returns false, so callers can write return Fail(...).
    bool Fail(const std::string& message)
    {
        if (_error.empty()) _error = message;
        return false;
    }

    const std::string& _text;
    const TemplateScope& _scope;
    size_t _at = 0;
    std::string _error;
};

std::string Trim(const std::string& text)
{
    size_t a = 0, b = text.size();
    while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
    return text.substr(a, b - a);
}

// Splits on newlines and drops a trailing carriage return, so CRLF files give the same lines; a
// final newline adds no empty line.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The directive word of a line ("if", "for", ...) and its rest; empty for an ordinary line.
std::string Directive(const std::string& line, std::string* rest)
{
    const std::string t = Trim(line);
    // Spaces are allowed before the #. A lone # returns an empty word, so it is expanded as an
    // ordinary line.
    if (t.empty() || t[0] != '#') return std::string();
    size_t end = 1;
    while (end < t.size() && !std::isspace(static_cast<unsigned char>(t[end]))) ++end;
    if (rest) *rest = Trim(t.substr(end));
    return t.substr(1, end - 1);
}

// The line of the directive that closes the block opened at `open` (for #if also the #elif / #else lines).
bool FindBlockEnd(const std::vector<std::string>& lines, size_t open, size_t last, const std::string& closer,
                  std::vector<size_t>& branches, size_t& end)
{
    // Nested #if and #for raise the depth. At depth 0, the first #endif or #endfor must be the
    // expected closer, so mismatched nesting fails. Only lines before last are searched.
    int depth = 0;
    for (size_t i = open + 1; i < last; ++i) {
        const std::string d = Directive(lines[i], nullptr);
        if (d == "if" || d == "for") {
            ++depth;
        } else if (d == "endif" || d == "endfor") {
            if (depth == 0) {
                if (d != closer) return false;
                end = i;
                return true;
            }
            --depth;
        } else if (depth == 0 && closer == "endif" && (d == "elif" || d == "else")) {
            // Only the #elif and #else lines of this #if are recorded; those of nested blocks sit
            // at a depth above 0.
            branches.push_back(i);
        }
    }
    return false;
}

} // namespace

bool EvaluateExpression(const std::string& text, const TemplateScope& scope, long& value, std::string& error)
{
    Parser parser(text, scope);
    return parser.Parse(value, error);
}

// Replaces each {field} up to the first following }, so braces do not nest. A field naming a text
// variable becomes that text; otherwise it is an integer expression, and a swz: or chan: prefix
// turns a value 0 to 3 into one of xyzw or RGBA. With i = 2, {swz:i+1} gives w and {i*4} gives 8.
bool Substitute(const std::string& line, const TemplateScope& scope, std::string& out, std::string& error)
{
    out.clear();
    for (size_t i = 0; i < line.size(); ++i) {
        // A } with no { before it is copied as ordinary text.
        if (line[i] != '{') {
            out += line[i];
            continue;
        }
        const size_t close = line.find('}', i);
        if (close == std::string::npos) {
            error = "unclosed { in \"" + line + "\"";
            return false;
        }
        std::string inner = Trim(line.substr(i + 1, close - i - 1));
        i = close;
        // The text lookup uses the trimmed field with any prefix still attached, so a text wins
        // over an integer of the same name.
        const auto text = scope.texts.find(inner);
        if (text != scope.texts.end()) {
            out += text->second;
            continue;
        }
        const bool swizzle = inner.compare(0, 4, "swz:") == 0;
        const bool channel = inner.compare(0, 5, "chan:") == 0;
        if (swizzle) inner = inner.substr(4);
        if (channel) inner = inner.substr(5);
        long value;
        if (!EvaluateExpression(inner, scope, value, error)) return false;
        if (swizzle || channel) {
            if (value < 0 || value > 3) {
                error = "component out of range in \"" + line + "\"";
                return false;
            }
            out += (swizzle ? "xyzw" : "RGBA")[value];
        } else {
            out += std::to_string(value);
        }
    }
    return true;
}

// Each #snippet NAME ... #endsnippet block becomes a named list of lines, and lines outside blocks
// are ignored. A nested #snippet, a missing name, an unclosed block, or a name already loaded in
// this or an earlier call stops with an error; snippets stored so far are kept.
bool TemplateSet::LoadSnippets(const std::vector<std::string>& files, std::string& error)
{
    for (const std::string& path : files) {
        std::ifstream file(path.c_str(), std::ios::binary);
        if (!file) {
            error = "cannot read " + path;
            return false;
        }
        std::ostringstream content;
        content << file.rdbuf();
        std::string name;
        std::vector<std::string> body;
        for (const std::string& line : SplitLines(content.str())) {
            std::string rest;
            const std::string d = Directive(line, &rest);
            if (d == "snippet") {
                if (!name.empty() || rest.empty()) {
                    error = path + ": bad #snippet " + rest;
                    return false;
                }
                name = rest;
                body.clear();
            } else if (d == "endsnippet") {
                if (name.empty() || _snippets.count(name)) {
                    error = path + ": #endsnippet without #snippet, or " + name + " twice";
                    return false;
                }
                _snippets[name] = body;
                name.clear();
            } else if (!name.empty()) {
                body.push_back(line);
            }
        }
        if (!name.empty()) {
            error = path + ": snippet " + name + " is not closed";
            return false;
        }
    }
    return true;
}

bool TemplateSet::Expand(const std::string& text, const TemplateScope& scope, std::string& out,
                         std::string& error) const
{
    const std::vector<std::string> lines = SplitLines(text);
    // Works on a copy of the caller's scope, so #set and #for values never reach the caller.
    TemplateScope local = scope;
    out.clear();
    return ExpandLines(lines, 0, lines.size(), local, out, error, 0);
}

bool TemplateSet::ExpandLines(const std::vector<std::string>& lines, size_t first, size_t last, TemplateScope& scope,
                              std::string& out, std::string& error, int depth) const
{
    // Only #call raises the depth, so this limits snippet nesting to 16 levels and does not count
    // #if or #for nesting.
    if (depth > 16) {
        error = "snippets call each other too deeply";
        return false;
    }
    for (size_t i = first; i < last; ++i) {
        std::string rest;
        const std::string d = Directive(lines[i], &rest);
        // Line numbers count from 1 within the lines being expanded, so inside a snippet they
        // refer to the snippet body.
        const std::string where = "line " + std::to_string(i + 1) + ": ";
        if (d.empty()) {
            std::string expanded;
            if (!Substitute(lines[i], scope, expanded, error)) {
                error = where + error;
                return false;
            }
            out += expanded + "\n";
        } else if (d == "!") {
            continue;
        } else if (d == "set") {
            // #set NAME EXPR takes everything after the first word as the expression, so it may
            // contain spaces. The value stays in the current scope, including after an enclosing
            // #if or #for ends.
            std::istringstream words(rest);
            std::string name;
            words >> name;
            std::string expression;
            std::getline(words, expression);
            long value;
            if (name.empty() || !EvaluateExpression(Trim(expression), scope, value, error)) {
                error = where + "#set: " + error;
                return false;
            }
            scope.ints[name] = value;
        } else if (d == "if") {
            std::vector<size_t> branches;
            size_t end;
            if (!FindBlockEnd(lines, i, last, "endif", branches, end)) {
                error = where + "#if without #endif";
                return false;
            }
            // The #endif closes the last branch. Branches are tried in order: #if and #elif test
            // their condition, while #else or a bare #if counts as true, and only the first true
            // branch is expanded.
            branches.push_back(end);
            size_t start = i;
            std::string condition = rest;
            for (size_t b = 0; b < branches.size(); ++b) {
                long value = 1;
                if (!condition.empty() && !EvaluateExpression(condition, scope, value, error)) {
                    error = where + "#if: " + error;
                    return false;
                }
                if (value) {
                    if (!ExpandLines(lines, start + 1, branches[b], scope, out, error, depth)) return false;
                    break;
                }
                if (b + 1 == branches.size()) break;
                start = branches[b];
                std::string next;
                const std::string kind = Directive(lines[start], &next);
                condition = kind == "elif" ? next : std::string();
            }
            i = end;
        } else if (d == "for") {
            std::vector<size_t> none;
            size_t end;
            if (!FindBlockEnd(lines, i, last, "endfor", none, end)) {
                error = where + "#for without #endfor";
                return false;
            }
            // In #for NAME FROM TO, the bounds are single words without spaces and both ends are
            // included, so #for i 0 3 expands the body four times. If FROM is greater than TO,
            // nothing is expanded and NAME is not touched.
            std::istringstream words(rest);
            std::string name, a, b;
            words >> name >> a >> b;
            long from, to;
            if (name.empty() || !EvaluateExpression(a, scope, from, error) ||
                !EvaluateExpression(b, scope, to, error)) {
                error = where + "#for: " + error;
                return false;
            }
            for (long v = from; v <= to; ++v) {
                scope.ints[name] = v;
                if (!ExpandLines(lines, i + 1, end, scope, out, error, depth)) return false;
            }
            i = end;
        } else if (d == "call") {
            // In #call NAME VAR=VALUE ..., the snippet name may contain fields: #call blur{n} with
            // n = 3 calls blur3.
            std::istringstream words(rest);
            std::string name;
            words >> name;
            std::string snippetName;
            if (!Substitute(name, scope, snippetName, error)) {
                error = where + error;
                return false;
            }
            const auto snippet = _snippets.find(snippetName);
            if (snippet == _snippets.end()) {
                error = where + "no snippet " + snippetName;
                return false;
            }
            // The snippet expands in a copy of the scope, so its arguments and #set values stay
            // local to it.
            TemplateScope inner = scope;
            for (std::string argument; words >> argument;) {
                const size_t eq = argument.find('=');
                if (eq == std::string::npos) {
                    error = where + "argument " + argument + " is not VAR=VALUE";
                    return false;
                }
                const std::string var = argument.substr(0, eq), value = argument.substr(eq + 1);
                long number;
                std::string ignored;
                // Each argument is tried first as an integer expression, with its error ignored;
                // only when that fails is it substituted as text. Arguments are
                // whitespace-separated words, so a value cannot contain spaces.
                if (EvaluateExpression(value, scope, number, ignored)) {
                    inner.ints[var] = number;
                    inner.texts.erase(var);
                } else {
                    std::string expanded;
                    if (!Substitute(value, scope, expanded, error)) {
                        error = where + error;
                        return false;
                    }
                    inner.texts[var] = expanded;
                }
            }
            if (!ExpandLines(snippet->second, 0, snippet->second.size(), inner, out, error, depth + 1)) {
                error = "snippet " + snippetName + ", " + error;
                return false;
            }
        } else {
            // A stray #elif, #else, #endif, #endfor or #snippet, or any other word, ends up here
            // as an error.
            error = where + "unknown directive #" + d;
            return false;
        }
    }
    return true;
}

} // namespace TfxGen
