#ifndef HOLLIN_KAMULTILIST_H
#define HOLLIN_KAMULTILIST_H

// kaMultiList: a table of rows with typed columns. Each column is described by a meta field
// (its element size; for example kaIntMetaField::getMetaField() or
// kaRawRefMetaField::getMetaField()); every cell is a plain value copied byte for byte.
//
//   clear()                    no column, no row
//   addColumn(field)           appends a column (index answered); only while the table has no row
//   setCapacity(n)             room for n rows (never below the row count)
//   setCount(n)                n rows; growing past the capacity raises the capacity to n;
//                              new cells are zero
//   find(value, column, start) first row at or after start whose int cell equals value, else -1
//   findRaw(pointer, ...)      the same for a raw-pointer cell
//   getInt / setInt, getRaw / setRaw: a cell by (column, row); a column or row outside the
//   table reports an error, reads answer 0 or null, writes change nothing.

#include <basken/kaMetaFieldFwd.h>
#include <basken/kaObject.h>
#include <hollin/hollinApi.h>

#include <cstddef>

namespace Vesk {

class HOLLIN_API kaMultiList : public kaObject {
    KA_DECLARE_CLASS(kaMultiList, kaObject)

public:
    kaMultiList();
    ~kaMultiList() override;

    void clear();
    int addColumn(kaMetaField* field);
    int getColumnCount() const { return _columnCount; }
    size_t getColumnSize(int column) const;

    bool setCapacity(int capacity);
    int getCapacity() const { return _capacity; }
    bool setCount(int count);
    int getCount() const { return _count; }

    int find(int value, int column, int start = 0) const;
    int findRaw(const void* value, int column, int start = 0) const;

    int getInt(int column, int row) const;
    void setInt(int column, int row, int value);
    void* getRaw(int column, int row) const;
    void setRaw(int column, int row, void* value);
    // Address of a cell; null outside the table.
    void* getCell(int column, int row) const;

    void userRelease() override;

private:
    struct Column {
        kaMetaField* field;
        size_t size;
        unsigned char* data;
    };
    bool checkCell(int column, int row, size_t size) const;
    int findBytes(const void* value, size_t size, int column, int start) const;

    Column* _columns;
    int _columnCount;
    int _capacity;
    int _count;
};

} // namespace Vesk

#endif
