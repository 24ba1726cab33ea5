/*
 * Writes a D3DX constant table into a CtabBuilder buffer and wraps it as a shader comment token
 * stream, and splices such a comment into a program's tokens. Callers add types, members and
 * constants in any order and keep the returned offsets to link records to each other. comment()
 * works on a copy. It appends the strings, padding and constant records, then fills the header
 * reserved at offset zero, so one writer can produce comments for several versions.
 * replaceConstantTable finds a program's CTAB comment and swaps in the new one.
 */
#include "PfxConstantTableWriter.h"

#include "PfxProgramMutation.h"

#include <d3dx9shader.h>

#include <cstddef>
#include <cstring>

namespace PfxFuzz {

namespace {

const uint32_t kCtab = 0x42415443; // 'C' 'T' 'A' 'B'
const uint32_t kCommentOpcode = 0xFFFE;
// The end token: the scan in replaceConstantTable stops at it.
const uint32_t kEnd = 0x0000FFFF;

} // namespace

ConstantTableWriter::ConstantTableWriter()
{
    // The header is reserved first so that it sits at offset zero, where comment() writes its
    // fields through offsetof; every offset returned later counts from this start.
    m_data.Reserve(sizeof(D3DXSHADER_CONSTANTTABLE));
}

uint32_t ConstantTableWriter::addType(uint16_t typeClass, uint16_t type, uint16_t rows, uint16_t columns,
                                      uint16_t elements, uint16_t memberCount, uint32_t members)
{
    // Only class, type, rows, columns and elements are written here. The member count and offset
    // go through setMembers, so a record made with no members can later be linked to members added
    // after it.
    const uint32_t at = static_cast<uint32_t>(m_data.Reserve(sizeof(D3DXSHADER_TYPEINFO)));
    m_data.Put16(at + offsetof(D3DXSHADER_TYPEINFO, Class), typeClass);
    m_data.Put16(at + offsetof(D3DXSHADER_TYPEINFO, Type), type);
    m_data.Put16(at + offsetof(D3DXSHADER_TYPEINFO, Rows), rows);
    m_data.Put16(at + offsetof(D3DXSHADER_TYPEINFO, Columns), columns);
    m_data.Put16(at + offsetof(D3DXSHADER_TYPEINFO, Elements), elements);
    setMembers(at, memberCount, members);
    return at;
}

uint32_t ConstantTableWriter::addMembers(const std::vector<Member>& members)
{
    // Every name is added before the member records are reserved, so the records form one
    // contiguous array; a name added between two records would split it.
    std::vector<uint32_t> names;
    for (const Member& member : members) names.push_back(m_data.AddString(member.name));
    const uint32_t first = static_cast<uint32_t>(m_data.Reserve(members.size() * sizeof(D3DXSHADER_STRUCTMEMBERINFO)));
    for (size_t i = 0; i < members.size(); ++i) {
        const size_t at = first + i * sizeof(D3DXSHADER_STRUCTMEMBERINFO);
        m_data.Put32(at + offsetof(D3DXSHADER_STRUCTMEMBERINFO, Name), names[i]);
        m_data.Put32(at + offsetof(D3DXSHADER_STRUCTMEMBERINFO, TypeInfo), members[i].type);
    }
    return first;
}

void ConstantTableWriter::setMembers(uint32_t type, uint16_t memberCount, uint32_t members)
{
    m_data.Put16(type + offsetof(D3DXSHADER_TYPEINFO, StructMembers), memberCount);
    m_data.Put32(type + offsetof(D3DXSHADER_TYPEINFO, StructMemberInfo), members);
}

void ConstantTableWriter::addConstant(const std::string& name, uint16_t registerSet, uint16_t registerIndex,
                                      uint16_t registerCount, uint32_t type)
{
    // The name string is stored now, but the record is held back until comment(), which lays out
    // all constant records as one array behind every type and string.
    m_constants.push_back({m_data.AddString(name), registerSet, registerIndex, registerCount, type});
}

std::vector<uint32_t> ConstantTableWriter::comment(uint32_t version) const
{
    // Works on a copy, so the method can stay const and repeated calls do not pile creator, target
    // and padding onto this writer's data.
    ConstantTableWriter table(*this);
    const uint32_t creator = table.m_data.AddString("fuzz");
    // A version whose high half is 0xFFFE gets the target "vs"; any other version gets "ps".
    const uint32_t target = table.m_data.AddString((version >> 16) == 0xFFFE ? "vs" : "ps");
    std::vector<uint8_t>& data = table.m_data.Data();
    // Pads the table with zeros to a multiple of four, e.g. 37 bytes to 40, so the constant
    // records are aligned and the table splits evenly into 32-bit tokens.
    data.resize((data.size() + 3) & ~static_cast<size_t>(3), 0);
    const uint32_t infos =
        static_cast<uint32_t>(table.m_data.Reserve(m_constants.size() * sizeof(D3DXSHADER_CONSTANTINFO)));
    for (size_t i = 0; i < m_constants.size(); ++i) {
        const Constant& constant = m_constants[i];
        const size_t at = infos + i * sizeof(D3DXSHADER_CONSTANTINFO);
        table.m_data.Put32(at + offsetof(D3DXSHADER_CONSTANTINFO, Name), constant.name);
        table.m_data.Put16(at + offsetof(D3DXSHADER_CONSTANTINFO, RegisterSet), constant.registerSet);
        table.m_data.Put16(at + offsetof(D3DXSHADER_CONSTANTINFO, RegisterIndex), constant.registerIndex);
        table.m_data.Put16(at + offsetof(D3DXSHADER_CONSTANTINFO, RegisterCount), constant.registerCount);
        table.m_data.Put32(at + offsetof(D3DXSHADER_CONSTANTINFO, TypeInfo), constant.type);
    }
    // Size holds the header's own size, not the whole table's.
    table.m_data.Put32(offsetof(D3DXSHADER_CONSTANTTABLE, Size), sizeof(D3DXSHADER_CONSTANTTABLE));
    table.m_data.Put32(offsetof(D3DXSHADER_CONSTANTTABLE, Creator), creator);
    table.m_data.Put32(offsetof(D3DXSHADER_CONSTANTTABLE, Version), version);
    table.m_data.Put32(offsetof(D3DXSHADER_CONSTANTTABLE, Constants), static_cast<uint32_t>(m_constants.size()));
    table.m_data.Put32(offsetof(D3DXSHADER_CONSTANTTABLE, ConstantInfo), infos);
    table.m_data.Put32(offsetof(D3DXSHADER_CONSTANTTABLE, Target), target);

    // For a 40-byte table: length = 1 + 10 = 11, and the vector holds 12 tokens with the comment
    // token in front.
    const size_t length = 1 + data.size() / 4; // "CTAB" and the table, in tokens
    std::vector<uint32_t> tokens(1 + length);
    // The comment length goes into bits 16 and up; only its low 15 bits are kept.
    tokens[0] = kCommentOpcode | static_cast<uint32_t>((length & 0x7FFF) << 16);
    tokens[1] = kCtab;
    // After padding, the data fills tokens[2] onward exactly.
    std::memcpy(&tokens[2], data.data(), data.size());
    return tokens;
}

void replaceConstantTable(std::vector<uint8_t>& code, const std::vector<uint32_t>& comment)
{
    Tokens tokens = tokensOf(code);
    if (tokens.empty()) return;
    // If no CTAB comment is found, at stays 1 and length stays 0, so the erase removes nothing and
    // the insert lands right after the version token.
    size_t at = 1, length = 0;
    for (size_t i = 1; i < tokens.size() && tokens[i] != kEnd; ++i) {
        if ((tokens[i] & 0xFFFF) != kCommentOpcode) continue;
        const size_t size = (tokens[i] >> 16) & 0x7FFF;
        // A comment counts only if its body holds at least one token and that first token is
        // "CTAB".
        if (size >= 1 && i + 1 < tokens.size() && tokens[i + 1] == kCtab) {
            at = i;
            // Covers the comment token and its body, clamped to the tokens left: size 5 with only
            // 4 tokens left from i gives 4.
            length = 1 + size < tokens.size() - i ? 1 + size : tokens.size() - i;
            break;
        }
        // The body of any other comment is skipped, so body words that happen to look like comment
        // tokens are never read as comments.
        i += size;
    }
    tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(at),
                 tokens.begin() + static_cast<std::ptrdiff_t>(at + length));
    tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(at), comment.begin(), comment.end());
    code = bytesOf(tokens);
}

} // namespace PfxFuzz
