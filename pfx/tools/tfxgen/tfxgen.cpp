// tfxgen: the build-time generator of the compiled effect container that sollune embeds.
//
//   tfxgen <index file> <output .cpp>
//
// The index file (pfx/shaders/index.tfx) names the effect, lists the global parameters and one line per
// technique; the programs' sources lie next to it (<program>.vsh, <program>.psh: shader assembly with
// "//@ param" lines, see TfxoWriter.h). The output is a C++ source that holds the container image and the
// functions of gpu/tinyeffect/tfxoimage.h. The same inputs always give the same bytes: techniques are sorted
// by name, vertex programs come first, each kind sorted by name, and nothing depends on time or place.
// Runs on Windows (under Wine on the build machine): assembly goes through D3DX.
#include "TfxTemplate.h"
#include "TfxoWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include <windows.h>

namespace {

struct Technique {
    std::string name;
    std::string vertexProgram;
    std::string fragmentProgram;
};

// A family line: every combination of the variables' values is one technique, whose programs are the two
// templates expanded with those values.
struct Family {
    std::string pattern;
    std::string vertexTemplate;
    std::string fragmentTemplate;
    std::vector<std::pair<std::string, std::vector<long>>> variables;
    std::string sm3; // expression: the member needs shader model 3
    std::string where;
};

struct Index {
    std::string effect;
    std::vector<TfxGen::GlobalParameter> parameters;
    std::vector<Technique> techniques;
    std::vector<Family> families;
    std::string expected; // file of the expected technique names, or empty
};

// Expanded programs by kind and text; identical programs are stored once.
struct Programs {
    std::map<std::string, std::string> vertexByText, fragmentByText; // text -> program name
    std::map<std::string, std::string> sources;                      // "v:" / "f:" + name -> source text
    std::map<std::string, int> counters;
};

bool ReadFile(const std::string& path, std::string& text)
{
    std::ifstream file(path.c_str(), std::ios::binary);
    if (!file) return false;
    std::ostringstream content;
    content << file.rdbuf();
    text = content.str();
    return true;
}

bool Fail(const std::string& message)
{
    std::fprintf(stderr, "tfxgen: %s\n", message.c_str());
    return false;
}

bool IsNumber(const std::string& text)
{
    return !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos;
}

// Names go into the comma-separated container text and program names into file and record names: letters,
// digits and underscores only.
bool IsName(const std::string& text)
{
    if (text.empty() || text.size() > 200) return false;
    for (char c : text)
        if (!(c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

bool ParseIndex(const std::string& path, Index& index)
{
    std::string text;
    if (!ReadFile(path, text)) return Fail("cannot read " + path);
    std::istringstream lines(text);
    std::string line;
    std::set<std::string> names;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;) fields.push_back(word);
        if (fields.empty() || fields[0].compare(0, 2, "//") == 0) continue;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        for (size_t i = 1; i < fields.size(); ++i)
            if (!(fields[0] == "parameter" && i >= 2) && fields[0] != "family" && fields[0] != "expect" &&
                !IsName(fields[i]))
                return Fail(where + "\"" + fields[i] + "\" is not a name (letters, digits, underscores)");

        if (fields[0] == "effect" && fields.size() == 2 && index.effect.empty()) {
            index.effect = fields[1];
        } else if (fields[0] == "parameter" && fields.size() == 4 && IsNumber(fields[2]) && IsNumber(fields[3])) {
            const int type = std::stoi(fields[2]);
            if (type < TfxGen::PARAM_FLOAT || type > TfxGen::PARAM_SAMPLER) return Fail(where + "unknown type");
            if (!names.insert("p:" + fields[1]).second) return Fail(where + fields[1] + " is declared twice");
            index.parameters.push_back({fields[1], type, std::stoi(fields[3])});
        } else if (fields[0] == "family" && fields.size() >= 5) {
            Family family;
            family.pattern = fields[1];
            family.vertexTemplate = fields[2];
            family.fragmentTemplate = fields[3];
            family.where = where;
            for (size_t i = 4; i < fields.size(); ++i) {
                const size_t eq = fields[i].find('=');
                if (eq == std::string::npos) return Fail(where + fields[i] + " is not VAR=VALUES");
                const std::string name = fields[i].substr(0, eq), values = fields[i].substr(eq + 1);
                if (name == "sm3") {
                    family.sm3 = values;
                    continue;
                }
                std::vector<long> list;
                std::istringstream parts(values);
                for (std::string part; std::getline(parts, part, ',');) {
                    const size_t dash = part.find('-');
                    const std::string a = part.substr(0, dash),
                                      b = dash == std::string::npos ? a : part.substr(dash + 1);
                    if (!IsNumber(a) || !IsNumber(b) || std::stol(b) < std::stol(a))
                        return Fail(where + "bad values " + values);
                    for (long v = std::stol(a); v <= std::stol(b); ++v) list.push_back(v);
                }
                family.variables.push_back({name, list});
            }
            index.families.push_back(family);
        } else if (fields[0] == "expect" && fields.size() == 2 && index.expected.empty()) {
            index.expected = fields[1];
        } else if (fields[0] == "technique" && fields.size() == 4) {
            if (!names.insert("t:" + fields[1]).second) return Fail(where + fields[1] + " is declared twice");
            index.techniques.push_back({fields[1], fields[2], fields[3]});
        } else {
            return Fail(where +
                        "expected \"effect <name>\", \"parameter <name> <type> <count>\" or "
                        "\"technique <name> <vertex program> <fragment program>\"");
        }
    }
    if (index.effect.empty()) return Fail(path + ": no effect line");
    return true;
}

std::string Directory(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Arithmetic instruction slots of a pixel program as shader model 2 counts them: one per instruction, the
// macros by their expansion.
int ArithmeticSlots(const std::string& source)
{
    static const std::map<std::string, int> macros = {{"pow", 3},    {"nrm", 3},  {"lrp", 2},   {"crs", 2},
                                                      {"dp2add", 2}, {"m3x2", 2}, {"m3x3", 3},  {"m3x4", 4},
                                                      {"m4x3", 3},   {"m4x4", 4}, {"sincos", 8}};
    int slots = 0;
    std::istringstream lines(source);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line.substr(0, line.find("//")));
        std::string op;
        if (!(words >> op)) continue;
        op = op.substr(0, op.find('_'));
        if (op.empty() || op == "ps" || op == "dcl" || op == "def" || op == "texld" || op == "texkill") continue;
        const auto macro = macros.find(op);
        slots += macro == macros.end() ? 1 : macro->second;
    }
    return slots;
}

bool BuildRecord(const Index& index, const std::string& program, const std::string& source, bool vertex,
                 TfxGen::ProgramRecord& record)
{
    std::string error;
    // Shader model 2 pixel programs have 64 arithmetic slots: a family member that needs more must be marked
    // for shader model 3 by its family's sm3 expression.
    if (!vertex && source.find("ps_2_0") != std::string::npos && ArithmeticSlots(source) > 64)
        return Fail(program + ".psh: " + std::to_string(ArithmeticSlots(source)) +
                    " arithmetic slots, more than ps_2_0's 64\n----\n" + source);
    if (!TfxGen::BuildProgram(source, index.parameters, record.code, error))
        return Fail(program + (vertex ? ".vsh" : ".psh") + ": " + error + "\n----\n" + source);
    const uint32_t version = record.code[0] | record.code[1] << 8 | record.code[2] << 16 | record.code[3] << 24;
    if ((version >> 16) != (vertex ? 0xFFFEu : 0xFFFFu))
        return Fail(program + ": not a " + (vertex ? "vertex" : "pixel") + " shader");
    record.name = index.effect + "\\" + program + (vertex ? ".vso" : ".pso");
    if (record.name.size() >= 224) return Fail(record.name + ": a record name has at most 223 characters");
    return true;
}

// The encoding pairs of the passes (the last index of most technique tables): the technique suffix, the
// encoding the source is decoded from and the one the result is encoded to (0: plain linear colour), and
// whether the decode is the fast one. Encodings: 1 REINHARDRGB, 2 REINHARDRGBLUM, 3 LOGRGB, 4 LOGRGBLUM,
// 5 RGBALUM.
struct Format {
    const char* suffix;
    int decode;
    int encode;
    int fast;
};
const Format kFormats[21] = {
    {"", 0, 0, 0},
    {"_REINHARDRGB_RGB", 1, 0, 0},
    {"_REINHARDRGB_RGBFAST", 1, 0, 1},
    {"_RGB_REINHARDRGB", 0, 1, 0},
    {"_REINHARDRGBLUM_RGB", 2, 0, 0},
    {"_REINHARDRGBLUM_RGBFAST", 2, 0, 1},
    {"_RGB_REINHARDRGBLUM", 0, 2, 0},
    {"_LOGRGB_RGB", 3, 0, 0},
    {"_LOGRGB_RGBFAST", 3, 0, 1},
    {"_RGB_LOGRGB", 0, 3, 0},
    {"_LOGRGBLUM_RGB", 4, 0, 0},
    {"_LOGRGBLUM_RGBFAST", 4, 0, 1},
    {"_RGB_LOGRGBLUM", 0, 4, 0},
    {"_RGBALUM_RGB", 5, 0, 0},
    {"_RGBALUM_RGBFAST", 5, 0, 1},
    {"_RGB_RGBALUM", 0, 5, 0},
    {"_REINHARDRGB_REINHARDRGB", 1, 1, 0},
    {"_REINHARDRGBLUM_REINHARDRGBLUM", 2, 2, 0},
    {"_LOGRGB_LOGRGB", 3, 3, 0},
    {"_LOGRGBLUM_LOGRGBLUM", 4, 4, 0},
    {"_RGBALUM_RGBALUM", 5, 5, 0},
};
const char* const kEncodingNames[6] = {"RGB", "REINHARDRGB", "REINHARDRGBLUM", "LOGRGB", "LOGRGBLUM", "RGBALUM"};

// The tone-map families: TMF, a flag set of the tone-map pass (0 to 127), gives its name suffix TMF_SUFFIX (the
// suffixes of the set bits in ascending order) and one variable per flag; TM, an operator id (0 to 15), gives
// TM_SUFFIX.
bool ToneMapVariables(const Family& family, TfxGen::TemplateScope& scope)
{
    static const char* const flagNames[7] = {"PREMATRIX", "DITHER", "VIGNETTE", "VIGNETTESIM",
                                             "EXPOSURE",  "MATRIX", "GAMMA"};
    static const char* const flagSuffixes[7] = {"_PreMatrix", "_Dither", "_Vignette", "_VignetteSim",
                                                "_Exposure",  "_Matrix", "_Gamma"};
    static const char* const operatorSuffixes[16] = {"_LINEAR",
                                                     "_LINEARSAT",
                                                     "_REINHARD",
                                                     "_REINHARD_PREMAP",
                                                     "_REINHARDLUM",
                                                     "_REINHARDLUM_PREMAP",
                                                     "_LOG",
                                                     "_LOG_PREMAP",
                                                     "_LOGLUM",
                                                     "_LOGLUM_PREMAP",
                                                     "",
                                                     "_SENSITOMETRIC_PREMAP",
                                                     "_REINHARD_LINEARSAT_PREMAP",
                                                     "_REINHARD_SENSITOMETRIC_PREMAP",
                                                     "_LINEARSAT",
                                                     "_ALPHALUM_PREMAP"};
    const auto flags = scope.ints.find("TMF");
    if (flags != scope.ints.end()) {
        if (flags->second < 0 || flags->second > 127) return Fail(family.where + "TMF outside 0 to 127");
        std::string suffix;
        for (int bit = 0; bit < 7; ++bit) {
            const bool set = (flags->second >> bit) & 1;
            scope.ints[flagNames[bit]] = set ? 1 : 0;
            if (set) suffix += flagSuffixes[bit];
        }
        scope.texts["TMF_SUFFIX"] = suffix;
    }
    const auto tonemap = scope.ints.find("TM");
    if (tonemap != scope.ints.end()) {
        if (tonemap->second < 0 || tonemap->second > 15) return Fail(family.where + "TM outside 0 to 15");
        scope.texts["TM_SUFFIX"] = operatorSuffixes[tonemap->second];
    }
    return true;
}

bool ReadTemplate(const std::string& folder, const std::string& name, bool vertex, std::string& text)
{
    const std::string path = folder + "/" + name + (vertex ? ".vst" : ".pst");
    return ReadFile(path, text) || Fail("cannot read " + path);
}

// The program of one template expansion: an existing one with the same text, or a new name.
std::string AddProgram(Programs& programs, const std::string& templateName, bool vertex, const std::string& text)
{
    std::map<std::string, std::string>& byText = vertex ? programs.vertexByText : programs.fragmentByText;
    const auto found = byText.find(text);
    if (found != byText.end()) return found->second;
    char number[16];
    std::snprintf(number, sizeof(number), "_%03d", ++programs.counters[templateName]);
    const std::string name = templateName + number;
    byText[text] = name;
    programs.sources[(vertex ? "v:" : "f:") + name] = text;
    return name;
}

bool ExpandFamily(const Family& family, const TfxGen::TemplateSet& templates, const std::string& folder,
                  Programs& programs, std::vector<Technique>& techniques)
{
    std::string vertexText, fragmentText;
    if (!ReadTemplate(folder, family.vertexTemplate, true, vertexText) ||
        !ReadTemplate(folder, family.fragmentTemplate, false, fragmentText))
        return false;
    std::vector<size_t> at(family.variables.size(), 0);
    for (;;) {
        TfxGen::TemplateScope scope;
        for (size_t v = 0; v < family.variables.size(); ++v)
            scope.ints[family.variables[v].first] = family.variables[v].second[at[v]];
        const auto fmt = scope.ints.find("FMT");
        const Format& format = kFormats[fmt == scope.ints.end() ? 0 : fmt->second];
        if (fmt != scope.ints.end() && (fmt->second < 0 || fmt->second > 20))
            return Fail(family.where + "FMT outside 0 to 20");
        scope.texts["FMT_SUFFIX"] = format.suffix;
        scope.ints["DEC"] = format.decode;
        scope.ints["ENC"] = format.encode;
        scope.ints["FAST"] = format.fast;
        const int hdr = format.decode ? format.decode : format.encode;
        scope.ints["HDR"] = hdr;
        scope.texts["HDRNAME"] = kEncodingNames[hdr];
        scope.texts["PP"] = format.fast ? "_pp" : "";
        if (!ToneMapVariables(family, scope)) return false;
        long sm3 = 0;
        std::string error;
        if (!family.sm3.empty() && !TfxGen::EvaluateExpression(family.sm3, scope, sm3, error))
            return Fail(family.where + "sm3: " + error);
        scope.ints["SM3"] = sm3 ? 1 : 0;
        scope.texts["TC"] = sm3 ? "v" : "t";
        std::string name, vs, ps;
        if (!TfxGen::Substitute(family.pattern, scope, name, error)) return Fail(family.where + error);
        if (!IsName(name)) return Fail(family.where + "\"" + name + "\" is not a name");
        if (!templates.Expand(vertexText, scope, vs, error))
            return Fail(family.where + family.vertexTemplate + ".vst " + error);
        if (!templates.Expand(fragmentText, scope, ps, error))
            return Fail(family.where + family.fragmentTemplate + ".pst " + error);
        techniques.push_back({name, AddProgram(programs, family.vertexTemplate, true, vs),
                              AddProgram(programs, family.fragmentTemplate, false, ps)});
        size_t v = 0;
        while (v < at.size() && ++at[v] == family.variables[v].second.size()) at[v++] = 0;
        if (v == at.size()) break;
    }
    return true;
}

// The generated technique names against the checked-in list of the expected ones.
bool CheckExpected(const std::string& path, const std::vector<Technique>& techniques)
{
    std::string text;
    if (!ReadFile(path, text)) return Fail("cannot read " + path);
    std::set<std::string> expected, made;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.compare(0, 2, "//") != 0) expected.insert(line);
    }
    for (const Technique& t : techniques) made.insert(t.name);
    bool ok = true;
    for (const std::string& name : expected)
        if (!made.count(name)) ok = Fail("missing technique " + name + " (listed in " + path + ")");
    for (const std::string& name : made)
        if (!expected.count(name)) ok = Fail("technique " + name + " is not listed in " + path);
    return ok;
}

std::vector<std::string> SnippetFiles(const std::string& folder)
{
    std::vector<std::string> files;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "/*.psi").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return files;
    do files.push_back(folder + "/" + data.cFileName);
    while (FindNextFileA(find, &data));
    FindClose(find);
    std::sort(files.begin(), files.end());
    return files;
}

// The container text: effect name, technique count and lines, the global parameters. The text's size with
// its NUL is made a multiple of 4 (trailing line feeds), so that the code area and every program in it
// start on a 4-byte boundary.
std::string BuildText(const Index& index, std::vector<Technique> techniques, const std::map<std::string, int>& ids)
{
    std::sort(techniques.begin(), techniques.end(),
              [](const Technique& a, const Technique& b) { return std::strcmp(a.name.c_str(), b.name.c_str()) < 0; });
    std::vector<TfxGen::GlobalParameter> parameters = index.parameters;
    std::sort(parameters.begin(), parameters.end(),
              [](const TfxGen::GlobalParameter& a, const TfxGen::GlobalParameter& b) {
                  return std::strcmp(a.name.c_str(), b.name.c_str()) < 0;
              });
    std::string text = index.effect + "\n" + std::to_string(techniques.size()) + "\n";
    for (const Technique& t : techniques) {
        text += t.name + "," + t.vertexProgram + "," + std::to_string(ids.at("v:" + t.vertexProgram)) + "," +
            t.fragmentProgram + "," + std::to_string(ids.at("f:" + t.fragmentProgram)) + "\n";
    }
    text += TfxGen::GlobalParameterText(parameters);
    while ((text.size() + 1) % 4 != 0) text += "\n";
    return text;
}

bool WriteSource(const std::string& path, const std::vector<uint8_t>& image, const std::string& index)
{
    std::ostringstream out;
    out << "// Generated by tfxgen from " << index << " and its shader sources. Do not edit.\n"
        << "#include \"gpu/tinyeffect/tfxoimage.h\"\n\n"
        << "namespace PPFX {\n\nnamespace {\n\n"
        << "alignas(16) const unsigned char s_abTfxoImage[" << image.size() << "] = {\n";
    char byte[8];
    for (size_t i = 0; i < image.size(); ++i) {
        std::snprintf(byte, sizeof(byte), "0x%02x,", image[i]);
        out << (i % 16 == 0 ? "    " : " ") << byte << (i % 16 == 15 || i + 1 == image.size() ? "\n" : "");
    }
    out << "};\n\n} // namespace\n\n"
        << "const void* GetTfxoImage()\n{\n    return s_abTfxoImage;\n}\n\n"
        << "uint32_t GetTfxoImageSize()\n{\n    return sizeof(s_abTfxoImage);\n}\n\n"
        << "bool IsTfxoImageStatic()\n{\n    return true;\n}\n\n"
        << "} // namespace PPFX\n";
    std::ofstream file(path.c_str(), std::ios::binary | std::ios::trunc);
    file << out.str();
    return file.good() || Fail("cannot write " + path);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tfxgen <index file> <output .cpp>\n");
        return 2;
    }
    const std::string indexPath = argv[1];
    Index index;
    if (!ParseIndex(indexPath, index)) return 1;

    const std::string folder = Directory(indexPath);
    Programs programs;
    std::vector<Technique> techniques = index.techniques;
    for (const Technique& t : index.techniques) {
        for (int kind = 0; kind < 2; ++kind) {
            const std::string& program = kind == 0 ? t.vertexProgram : t.fragmentProgram;
            const std::string key = (kind == 0 ? "v:" : "f:") + program;
            if (programs.sources.count(key)) continue;
            std::string source;
            const std::string path = folder + "/" + program + (kind == 0 ? ".vsh" : ".psh");
            if (!ReadFile(path, source)) return Fail("cannot read " + path) ? 0 : 1;
            programs.sources[key] = source;
        }
    }
    if (!index.families.empty()) {
        TfxGen::TemplateSet templates;
        std::string error;
        if (!templates.LoadSnippets(SnippetFiles(folder), error)) return Fail(error) ? 0 : 1;
        for (const Family& family : index.families)
            if (!ExpandFamily(family, templates, folder, programs, techniques)) return 1;
    }
    std::set<std::string> names;
    for (const Technique& t : techniques)
        if (!names.insert(t.name).second) return Fail("technique " + t.name + " is made twice") ? 0 : 1;
    if (!index.expected.empty() && !CheckExpected(folder + "/" + index.expected, techniques)) return 1;

    std::vector<TfxGen::ProgramRecord> records;
    std::map<std::string, int> ids;
    for (int kind = 0; kind < 2; ++kind) {
        const bool vertex = kind == 0;
        const std::string prefix = vertex ? "v:" : "f:";
        for (const auto& source : programs.sources) {
            if (source.first.compare(0, 2, prefix) != 0) continue;
            const std::string program = source.first.substr(2);
            TfxGen::ProgramRecord record;
            if (!BuildRecord(index, program, source.second, vertex, record)) return 1;
            ids[source.first] = static_cast<int>(records.size());
            records.push_back(record);
        }
    }
    const std::string text = BuildText(index, techniques, ids);
    const std::vector<uint8_t> image = TfxGen::WriteContainer(text, records);
    const size_t slash = indexPath.find_last_of("/\\");
    const std::string shown = slash == std::string::npos ? indexPath : indexPath.substr(slash + 1);
    return WriteSource(argv[2], image, "pfx/shaders/" + shown) ? 0 : 1;
}
