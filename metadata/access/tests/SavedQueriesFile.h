#pragma once
// A copy of the Jet 3 sample file with saved queries added as Access stores them: one row per
// query in MSysObjects and its parts in MSysQueries. The samples hold no saved query and no tool
// here writes one, so the rows are written with libmdb: MSysObjects takes its row on a page of
// its own; MSysQueries, empty in the sample and without a page, gets a data page (filled by
// libmdb) appended to the file and marked in its usage map.
#include "metadata/access/MdbReader.h"
#include "metadata/access/tests/AccessTestData.h"

// glib and iconv first: mdbtools.h includes them inside its extern "C" block.
#include <glib.h>
#include <iconv.h>
#include <mdbtools.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace orvex::testing {

struct TSavedQuery {
    std::string Name;
    int Flags = 0; // MSysObjects.Flags (hidden queries carry 8)
    std::vector<mdb::TMdbQueryRow> Parts;
};

namespace detail {

template <class T>
std::string Raw(T value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// A memo value kept in its row: the length with the in-row flag, eight unused bytes, the text.
inline std::string InlineMemo(const std::string& text)
{
    return Raw(static_cast<std::uint32_t>(text.size() | 0x80000000u)) + std::string(8, '\0') + text;
}

// One row packed by libmdb; absent columns are NULL.
inline std::vector<unsigned char> PackRow(MdbTableDef* table, const std::map<std::string, std::string>& values)
{
    std::vector<MdbField> fields(table->num_cols);
    std::vector<std::string> kept(table->num_cols);
    for (unsigned i = 0; i < table->num_cols; ++i) {
        auto* column = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
        auto found = values.find(column->name);
        const bool null = found == values.end();
        if (!null)
            kept[i] = found->second;
        mdb_fill_temp_field(&fields[i], null ? nullptr : kept[i].data(), static_cast<int>(kept[i].size()),
                            column->is_fixed, null, 0, static_cast<int>(i));
    }
    std::vector<unsigned char> row(table->entry->mdb->fmt->pg_size);
    const int size = mdb_pack_row(table, row.data(), table->num_cols, fields.data());
    row.resize(static_cast<std::size_t>(size));
    return row;
}

} // namespace detail

// Writes the copy to path; answers an empty text or what went wrong.
inline std::string WriteSavedQueriesFile(const std::string& path, const std::vector<TSavedQuery>& queries)
{
    using detail::Raw;
    const std::size_t page = 2048; // Jet 3
    std::string bytes;
    {
        std::ifstream in(AccessFixture("testV1997.mdb"), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::size_t newPage = bytes.size() / page;
    bytes.append(page, '\0');
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

    MdbHandle* h = mdb_open(path.c_str(), MDB_WRITABLE);
    if (!h || !mdb_read_catalog(h, MDB_ANY))
        return "the copy cannot be opened for writing";
    // libmdb reads one table's definition at a time on a handle: the catalog rows first.
    MdbTableDef* objects = mdb_read_table_by_name(h, const_cast<gchar*>("MSysObjects"), MDB_TABLE);
    if (!objects || !mdb_read_columns(objects))
        return "MSysObjects cannot be read";
    mdb_read_indices(objects); // the insert keeps what it can of them up to date
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable(); // libmdb's insert keeps a page buffer per row that it never frees
#endif
    std::int32_t id = 0x0C000100;
    for (const TSavedQuery& q : queries) {
        ++id;
        // Every fixed column is given: libmdb packs them in place only when present.
        auto row = std::map<std::string, std::string>{{"Id", Raw(id)},
                                                      {"ParentId", Raw(std::int32_t{0x0F000003})},
                                                      {"Name", q.Name},
                                                      {"Type", Raw(std::int16_t{5})},
                                                      {"DateCreate", Raw(0.0)},
                                                      {"DateUpdate", Raw(0.0)},
                                                      {"Flags", Raw(static_cast<std::int32_t>(q.Flags))}};
        std::vector<MdbField> fields(objects->num_cols);
        std::vector<std::string> kept(objects->num_cols);
        for (unsigned i = 0; i < objects->num_cols; ++i) {
            auto* column = static_cast<MdbColumn*>(g_ptr_array_index(objects->columns, i));
            auto found = row.find(column->name);
            const bool null = found == row.end();
            if (!null)
                kept[i] = found->second;
            mdb_fill_temp_field(&fields[i], null ? nullptr : kept[i].data(), static_cast<int>(kept[i].size()),
                                column->is_fixed, null, 0, static_cast<int>(i));
        }
        if (!mdb_insert_row(objects, static_cast<int>(objects->num_cols), fields.data()))
            return "MSysObjects takes no row for " + q.Name;
    }
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    mdb_free_tabledef(objects);

    MdbTableDef* parts = mdb_read_table_by_name(h, const_cast<gchar*>("MSysQueries"), MDB_TABLE);
    if (!parts || !mdb_read_columns(parts))
        return "MSysQueries cannot be read";
    std::vector<std::vector<unsigned char>> partRows;
    id = 0x0C000100;
    for (const TSavedQuery& q : queries) {
        ++id;
        for (const mdb::TMdbQueryRow& p : q.Parts) {
            std::map<std::string, std::string> values{{"ObjectId", Raw(id)},
                                                      {"Attribute", std::string(1, static_cast<char>(p.Attribute))},
                                                      {"Flag", Raw(static_cast<std::int16_t>(p.Flag))}};
            if (!p.Name1.empty())
                values["Name1"] = p.Name1;
            if (!p.Name2.empty())
                values["Name2"] = p.Name2;
            if (!p.Expression.empty())
                values["Expression"] = detail::InlineMemo(p.Expression);
            partRows.push_back(detail::PackRow(parts, values));
        }
    }
    // The parts' page: a fresh data page of MSysQueries with every row.
    const std::uint32_t tdef = parts->entry->table_pg;
    void* fresh = mdb_new_data_pg(parts->entry);
    std::memcpy(h->pg_buf, fresh, page);
    g_free(fresh);
    std::size_t used = 10;
    for (const auto& r : partRows)
        used += r.size() + 2;
    if (used > page)
        return "the parts do not fit one page";
    for (const auto& r : partRows)
        mdb_add_row_to_pg(parts, const_cast<unsigned char*>(r.data()), static_cast<int>(r.size()));
    const std::string partsPage(reinterpret_cast<const char*>(h->pg_buf), page);
    mdb_free_tabledef(parts);
    mdb_close(h);

    // The usage map (a bitmap of pages from a first page, kept in a row the definition points
    // to) and the row count of MSysQueries' definition.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (bytes.size() != (newPage + 1) * page)
        return "the copy has an unexpected length";
    bytes.replace(newPage * page, page, partsPage);
    auto at = [&](std::size_t offset) { return reinterpret_cast<unsigned char*>(bytes.data() + offset); };
    std::uint32_t usage = 0;
    std::memcpy(&usage, at(tdef * page + 0x23), 4);
    const std::size_t mapPage = usage >> 8, mapRow = usage & 0xFF;
    std::uint16_t offset = 0;
    std::memcpy(&offset, at(mapPage * page + 10 + 2 * mapRow), 2);
    unsigned char* map = at(mapPage * page + (offset & 0x1FFF));
    std::uint32_t first = 0;
    std::memcpy(&first, map + 1, 4);
    if (map[0] != 0 || newPage < first)
        return "the usage map of MSysQueries is not a plain bitmap";
    map[5 + (newPage - first) / 8] |= static_cast<unsigned char>(1u << ((newPage - first) % 8));
    const auto count = static_cast<std::uint32_t>(partRows.size());
    std::memcpy(at(tdef * page + 12), &count, 4);
    file.seekp(0);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file ? std::string() : "the copy cannot be written";
}

} // namespace orvex::testing
