// A D3DX constant table ("CTAB" comment) written record by record, with whatever type records the caller
// asks for: classes, rows, columns and element counts no compiler writes, structures and their members,
// types shared or referring to themselves. The effect fuzzer and the container tests put such tables into
// programs that the generator's writer assembled (TfxoWriter.h), in place of the table it wrote.
#pragma once

#include "TfxoWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace PfxFuzz {

class ConstantTableWriter {
public:
    struct Member {
        std::string name;
        uint32_t type; // offset of its type record (addType)
    };

    ConstantTableWriter();

    // A type record (D3DXSHADER_TYPEINFO): its offset inside the table.
    uint32_t addType(uint16_t typeClass, uint16_t type, uint16_t rows, uint16_t columns, uint16_t elements,
                     uint16_t memberCount = 0, uint32_t members = 0);
    // A structure's member records (D3DXSHADER_STRUCTMEMBERINFO), one after the other: the first one's offset.
    uint32_t addMembers(const std::vector<Member>& members);
    // Points a type record at member records after the fact (for types that hold themselves).
    void setMembers(uint32_t type, uint16_t memberCount, uint32_t members);
    // A constant (D3DXSHADER_CONSTANTINFO) of the register set (0 bool, 1 int4, 2 float4, 3 sampler).
    void addConstant(const std::string& name, uint16_t registerSet, uint16_t registerIndex, uint16_t registerCount,
                     uint32_t type);

    // The whole comment: its token, "CTAB", then the table's header, the records and strings added, and the
    // constants' records.
    std::vector<uint32_t> comment(uint32_t version) const;

private:
    struct Constant {
        uint32_t name;
        uint16_t registerSet, registerIndex, registerCount;
        uint32_t type;
    };
    TfxGen::CtabBuilder m_data; // the table from its header on; the constants' records go behind it
    std::vector<Constant> m_constants;
};

// Replaces the constant-table comment of a program's code (the first comment whose first token is "CTAB")
// by `comment`; without one, the comment goes right behind the version token.
void replaceConstantTable(std::vector<uint8_t>& code, const std::vector<uint32_t>& comment);

} // namespace PfxFuzz
