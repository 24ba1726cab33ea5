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
#include "TfxoWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

struct Technique {
    std::string name;
    std::string vertexProgram;
    std::string fragmentProgram;
};

struct Index {
    std::string effect;
    std::vector<TfxGen::GlobalParameter> parameters;
    std::vector<Technique> techniques;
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
            if (!(fields[0] == "parameter" && i >= 2) && !IsName(fields[i]))
                return Fail(where + "\"" + fields[i] + "\" is not a name (letters, digits, underscores)");
        if (fields[0] == "effect" && fields.size() == 2 && index.effect.empty()) {
            index.effect = fields[1];
        } else if (fields[0] == "parameter" && fields.size() == 4 && IsNumber(fields[2]) && IsNumber(fields[3])) {
            const int type = std::stoi(fields[2]);
            if (type < TfxGen::PARAM_FLOAT || type > TfxGen::PARAM_SAMPLER) return Fail(where + "unknown type");
            if (!names.insert("p:" + fields[1]).second) return Fail(where + fields[1] + " is declared twice");
            index.parameters.push_back({fields[1], type, std::stoi(fields[3])});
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

bool BuildRecord(const Index& index, const std::string& folder, const std::string& program, bool vertex,
                 TfxGen::ProgramRecord& record)
{
    const std::string path = folder + "/" + program + (vertex ? ".vsh" : ".psh");
    std::string source, error;
    if (!ReadFile(path, source)) return Fail("cannot read " + path);
    if (!TfxGen::BuildProgram(source, index.parameters, record.code, error)) return Fail(path + ": " + error);
    const uint32_t version = record.code[0] | record.code[1] << 8 | record.code[2] << 16 | record.code[3] << 24;
    if ((version >> 16) != (vertex ? 0xFFFEu : 0xFFFFu))
        return Fail(path + ": not a " + (vertex ? "vertex" : "pixel") + " shader");
    record.name = index.effect + "\\" + program + (vertex ? ".vso" : ".pso");
    if (record.name.size() >= 224) return Fail(record.name + ": a record name has at most 223 characters");
    return true;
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
    text += "GlobalParameter:\n" + std::to_string(parameters.size()) + "\n";
    for (const TfxGen::GlobalParameter& p : parameters)
        text += p.name + "," + std::to_string(p.type) + "," + std::to_string(p.count) + "\n";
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

    std::set<std::string> vertexPrograms, fragmentPrograms;
    for (const Technique& t : index.techniques) {
        vertexPrograms.insert(t.vertexProgram);
        fragmentPrograms.insert(t.fragmentProgram);
    }
    const std::string folder = Directory(indexPath);
    std::vector<TfxGen::ProgramRecord> records;
    std::map<std::string, int> ids;
    for (int kind = 0; kind < 2; ++kind) {
        const bool vertex = kind == 0;
        for (const std::string& program : vertex ? vertexPrograms : fragmentPrograms) {
            TfxGen::ProgramRecord record;
            if (!BuildRecord(index, folder, program, vertex, record)) return 1;
            ids[(vertex ? "v:" : "f:") + program] = static_cast<int>(records.size());
            records.push_back(record);
        }
    }
    const std::string text = BuildText(index, index.techniques, ids);
    const std::vector<uint8_t> image = TfxGen::WriteContainer(text, records);
    const size_t slash = indexPath.find_last_of("/\\");
    const std::string shown = slash == std::string::npos ? indexPath : indexPath.substr(slash + 1);
    return WriteSource(argv[2], image, "pfx/shaders/" + shown) ? 0 : 1;
}
