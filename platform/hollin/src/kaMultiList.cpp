/*
 * Stores a table column by column: each column owns one block of capacity times its element size
 * bytes and holds a reference on its meta field. Columns are fixed before the first row.
 * setCapacity reallocates every block together, and setCount moves the row count within that room,
 * growing the capacity when needed. Cells are read and written with memcpy once checkCell has
 * matched both the bounds and the element size, and searches compare raw bytes.
 */
#include <hollin/kaMultiList.h>

#include <basken/kaMemory.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <hollin/kaHollinReflection.h>

#include <cstring>

namespace Vesk {

KA_REFLECT_CLASS(kaHollinReflection, kaMultiList, KA_CONCRETE) {}

namespace {

const unsigned int kTag = kaHollinReflection::tag;

void* reallocate(void* block, size_t size, kaMemoryPool* pool)
{
    // A null block makes this a new allocation, and every block is tagged with the library tag for
    // tracking.
    return kaMemory::kaReallocFromPoolTracked(block, size, pool, kTag, nullptr, "kaMultiList", __FILE__, __LINE__, 0);
}

} // namespace

kaMultiList::kaMultiList() : _columns(nullptr), _columnCount(0), _capacity(0), _count(0) {}

kaMultiList::~kaMultiList()
{
    clear();
}

void kaMultiList::clear()
{
    // Frees each data block and releases the field reference taken in addColumn, then leaves the
    // table with no column and no row.
    for (int c = 0; c < _columnCount; ++c) {
        kaMemory::kaFreeTracked(_columns[c].data, kTag, nullptr, "kaMultiList", __FILE__, __LINE__, 0);
        kaObject::release(_columns[c].field);
    }
    kaMemory::kaFreeTracked(_columns, kTag, nullptr, "kaMultiList", __FILE__, __LINE__, 0);
    _columns = nullptr;
    _columnCount = 0;
    _capacity = 0;
    _count = 0;
}

int kaMultiList::addColumn(kaMetaField* field)
{
    if (!field || field->getSize() == 0) {
        kaReportError("kaMultiList::addColumn: a column needs a meta field with an element size.");
        return -1;
    }
    if (_count > 0) {
        kaReportError("kaMultiList::addColumn: columns are added before the first row.");
        return -1;
    }
    // The column array grows by one slot per column. If the data block then fails, the slot stays
    // unused because _columnCount is not raised.
    Column* columns = static_cast<Column*>(reallocate(_columns, sizeof(Column) * (_columnCount + 1), getMemoryPool()));
    if (!columns) {
        kaReportError("kaMultiList::addColumn: out of memory.");
        return -1;
    }
    _columns = columns;
    Column& column = _columns[_columnCount];
    column.field = field;
    column.size = field->getSize();
    column.data = nullptr;
    kaObject::ref(field);
    // A table that already has capacity gives the new column zeroed room for every row it can
    // hold.
    if (_capacity > 0) {
        column.data = static_cast<unsigned char*>(reallocate(nullptr, column.size * _capacity, getMemoryPool()));
        if (!column.data) {
            kaObject::release(field);
            kaReportError("kaMultiList::addColumn: out of memory.");
            return -1;
        }
        std::memset(column.data, 0, column.size * _capacity);
    }
    return _columnCount++;
}

size_t kaMultiList::getColumnSize(int column) const
{
    return (column >= 0 && column < _columnCount) ? _columns[column].size : 0;
}

bool kaMultiList::setCapacity(int capacity)
{
    // Capacity never drops below the rows in use, and setCapacity(0) on an empty table frees every
    // data block.
    if (capacity < _count) capacity = _count;
    if (capacity == _capacity) return true;
    // New blocks for every column first, so that a failure leaves the table as it was.
    unsigned char* blocks[64] = {};
    // blocks has one slot per column, up to 64, so a wider table cannot be resized.
    if (_columnCount > 64) {
        kaReportError("kaMultiList::setCapacity: too many columns.");
        return false;
    }
    for (int c = 0; c < _columnCount && capacity > 0; ++c) {
        blocks[c] = static_cast<unsigned char*>(reallocate(nullptr, _columns[c].size * capacity, getMemoryPool()));
        if (!blocks[c]) {
            for (int k = 0; k < c; ++k)
                kaMemory::kaFreeTracked(blocks[k], kTag, nullptr, "kaMultiList", __FILE__, __LINE__, 0);
            kaReportError("kaMultiList::setCapacity: out of memory.");
            return false;
        }
        const size_t kept = _columns[c].size * static_cast<size_t>(_count);
        if (kept) std::memcpy(blocks[c], _columns[c].data, kept);
        // Rows in use are copied and the rest zeroed: with 4-byte cells, 3 rows and capacity 10,
        // 12 bytes are kept and 28 are cleared.
        std::memset(blocks[c] + kept, 0, _columns[c].size * capacity - kept);
    }
    for (int c = 0; c < _columnCount; ++c) {
        kaMemory::kaFreeTracked(_columns[c].data, kTag, nullptr, "kaMultiList", __FILE__, __LINE__, 0);
        _columns[c].data = blocks[c];
    }
    _capacity = capacity;
    return true;
}

bool kaMultiList::setCount(int count)
{
    if (count < 0) count = 0;
    // Growing past the capacity asks for exactly count rows, with no spare room.
    if (count > _capacity && !setCapacity(count)) return false;
    // Rows dropped and taken again start as zero.
    if (count > _count)
        for (int c = 0; c < _columnCount; ++c)
            std::memset(_columns[c].data + _columns[c].size * _count, 0, _columns[c].size * (count - _count));
    _count = count;
    return true;
}

bool kaMultiList::checkCell(int column, int row, size_t size) const
{
    if (column < 0 || column >= _columnCount || row < 0 || row >= _count) {
        kaReportError("kaMultiList: cell (%d, %d) is outside the table of %d columns and %d rows.", column, row,
                      _columnCount, _count);
        return false;
    }
    // The cell size must equal the accessor's type size, so an int read of a pointer column is
    // refused wherever the two sizes differ.
    if (_columns[column].size != size) {
        kaReportError("kaMultiList: column %d holds elements of %u bytes, not %u.", column,
                      static_cast<unsigned int>(_columns[column].size), static_cast<unsigned int>(size));
        return false;
    }
    return true;
}

void* kaMultiList::getCell(int column, int row) const
{
    // Unlike checkCell, this reports nothing and does not check the size.
    if (column < 0 || column >= _columnCount || row < 0 || row >= _count) return nullptr;
    return _columns[column].data + _columns[column].size * row;
}

int kaMultiList::findBytes(const void* value, size_t size, int column, int start) const
{
    if (column < 0 || column >= _columnCount || _columns[column].size != size) return -1;
    // A negative start searches from row 0, and a bad column or a size mismatch answers -1 without
    // a report.
    for (int row = start < 0 ? 0 : start; row < _count; ++row)
        if (std::memcmp(_columns[column].data + size * row, value, size) == 0) return row;
    return -1;
}

int kaMultiList::find(int value, int column, int start) const
{
    return findBytes(&value, sizeof(value), column, start);
}

int kaMultiList::findRaw(const void* value, int column, int start) const
{
    // Compares the pointer value itself with each cell, not the data it points to.
    return findBytes(&value, sizeof(value), column, start);
}

int kaMultiList::getInt(int column, int row) const
{
    int value = 0;
    if (checkCell(column, row, sizeof(int))) std::memcpy(&value, getCell(column, row), sizeof(int));
    return value;
}

void kaMultiList::setInt(int column, int row, int value)
{
    if (checkCell(column, row, sizeof(int))) std::memcpy(getCell(column, row), &value, sizeof(int));
}

void* kaMultiList::getRaw(int column, int row) const
{
    void* value = nullptr;
    if (checkCell(column, row, sizeof(void*))) std::memcpy(&value, getCell(column, row), sizeof(void*));
    return value;
}

void kaMultiList::setRaw(int column, int row, void* value)
{
    if (checkCell(column, row, sizeof(void*))) std::memcpy(getCell(column, row), &value, sizeof(void*));
}

void kaMultiList::userRelease()
{
    // Drops the columns, blocks and field references before the base release runs.
    clear();
    kaObject::userRelease();
}

} // namespace Vesk
