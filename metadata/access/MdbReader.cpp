#include "metadata/access/MdbReader.h"

#include "framework/NamedStrings.h"
#include "platform/base/Utf.h"

// glib and iconv first: mdbtools.h includes them inside its extern "C" block.
#include <glib.h>
#include <iconv.h>
#include <mdbtools.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace orvex::mdb {

static_assert(std::endian::native == std::endian::little, "the file format is little-endian");

namespace {

// libmdb reports trouble on standard error, a line at a time and without bound: a damaged file
// can make it print millions of lines. While it works for a file, its standard error goes
// through a stream that passes kLibmdbLines lines per open file and then one line saying the
// rest are left out. Other threads' output passes unchanged.
constexpr int kLibmdbLines = 20;

struct TLibmdbOutput {
    std::string File;
    std::mutex Lock;
    int Lines = 0;
};

thread_local TLibmdbOutput* tOutput = nullptr;

void WriteAll(const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(STDERR_FILENO, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

ssize_t WriteCapped(void*, const char* data, std::size_t size)
{
    TLibmdbOutput* out = tOutput;
    if (!out) {
        WriteAll(data, size);
        return static_cast<ssize_t>(size);
    }
    std::lock_guard guard(out->Lock);
    std::size_t pass = 0;
    while (pass < size && out->Lines < kLibmdbLines) {
        const char* end = static_cast<const char*>(std::memchr(data + pass, '\n', size - pass));
        if (!end) {
            pass = size;
            break;
        }
        pass = static_cast<std::size_t>(end - data) + 1;
        ++out->Lines;
    }
    WriteAll(data, pass);
    if (pass < size && out->Lines == kLibmdbLines) {
        ++out->Lines;
        const std::string notice = FormatNamedString("sMdbMessagesCut",
                                                     "(further messages of the Access reader on '%s' are left out)",
                                                     out->File) + "\n";
        WriteAll(notice.data(), notice.size());
    }
    return static_cast<ssize_t>(size);
}

std::mutex gStderrLock;
int gCappedScopes = 0;
FILE* gPlainStderr = nullptr;
FILE* gCappedStderr = nullptr;

// Marks a call into libmdb made for one file.
class TLibmdbScope {
public:
    explicit TLibmdbScope(TLibmdbOutput& output) : FPrevious(tOutput)
    {
        std::lock_guard guard(gStderrLock);
        if (gCappedScopes++ == 0) {
            if (!gCappedStderr) {
                gCappedStderr = fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, WriteCapped, nullptr, nullptr});
                if (gCappedStderr)
                    setvbuf(gCappedStderr, nullptr, _IONBF, 0);
            }
            if (gCappedStderr) {
                gPlainStderr = stderr;
                fflush(stderr);
                stderr = gCappedStderr;
            }
        }
        tOutput = &output;
    }
    ~TLibmdbScope()
    {
        tOutput = FPrevious;
        std::lock_guard guard(gStderrLock);
        if (--gCappedScopes == 0 && gPlainStderr) {
            stderr = gPlainStderr;
            gPlainStderr = nullptr;
        }
    }
    TLibmdbScope(const TLibmdbScope&) = delete;
    TLibmdbScope& operator=(const TLibmdbScope&) = delete;

private:
    TLibmdbOutput* FPrevious;
};

// Memo and OLE values begin with a 12-byte header: length and flags, then where the data lies.
constexpr int kMemoHeader = 12;
constexpr std::uint32_t kLvalInline = 0x80000000u;
constexpr std::uint32_t kLvalSinglePage = 0x40000000u;
constexpr std::uint32_t kLvalLengthMask = 0x3FFFFFFFu;
constexpr int kRowOffsetMask = 0x1FFF;

template <class T>
T ReadLE(const unsigned char* p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && SameTextAscii(text.substr(0, prefix.size()), prefix);
}

// Access compares object names ignoring case; names are UTF-8 here, so fold what can be folded
// without tables (ASCII) and compare the rest exactly.
bool SameName(std::string_view a, std::string_view b) { return SameTextAscii(a, b); }

std::string Prop(const char* value) { return value ? std::string(value) : std::string(); }

bool YesProp(const char* value)
{
    return value && (SameTextAscii(value, "yes") || SameTextAscii(value, "true") || std::strcmp(value, "1") == 0);
}

struct HandleCloser {
    void operator()(MdbHandle* h) const
    {
        if (h)
            mdb_close(h);
    }
};
using HandlePtr = std::unique_ptr<MdbHandle, HandleCloser>;

struct TableDefFree {
    void operator()(MdbTableDef* t) const
    {
        if (t)
            mdb_free_tabledef(t);
    }
};
using TableDefPtr = std::unique_ptr<MdbTableDef, TableDefFree>;

MdbCatalogEntry* FindEntry(MdbHandle* handle, std::string_view name)
{
    if (!handle->catalog)
        return nullptr;
    for (unsigned i = 0; i < handle->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(handle->catalog, i));
        if (entry->object_type == MDB_TABLE && SameName(entry->object_name, name))
            return entry;
    }
    return nullptr;
}

std::string NoTableText(const std::string& table, const std::string& path)
{
    return FormatNamedString("sMdbNoTable", "The table '%s' does not exist in the Access database '%s'", table, path);
}

std::string CannotReadTableText(const std::string& table, const std::string& path)
{
    return FormatNamedString("sMdbCannotReadTable", "The definition of the table '%s' in the Access database '%s' cannot be read",
                             table, path);
}

// Jet 4 and ACE text: UTF-16LE, or after the marker FF FE the compressed form, where a zero
// byte switches between one byte a character (the high byte zero) and two. Decoded here, since
// libmdb's conversion drops characters outside the Basic Multilingual Plane (surrogate pairs).
std::string DecodeUnicodeText(const unsigned char* data, std::size_t size)
{
    std::u16string units;
    units.reserve(size);
    std::size_t i = 0;
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        bool compressed = true;
        for (i = 2; i < size;) {
            if (data[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                units += static_cast<char16_t>(data[i++]);
            } else if (i + 1 < size) {
                units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
                i += 2;
            } else {
                break;
            }
        }
    } else {
        for (; i + 1 < size; i += 2)
            units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    }
    return Utf16ToUtf8(units);
}

// Text bytes as stored (UCS-2, maybe compressed, or the code page of Jet 3) to UTF-8.
std::string DecodeText(MdbHandle* handle, const unsigned char* data, std::size_t size)
{
    if (size == 0)
        return {};
    if (!IS_JET3(handle))
        return DecodeUnicodeText(data, size);
    // UCS-2 to UTF-8 takes at most 1.5 times the bytes, compressed text and 8-bit code pages at
    // most 3 times; a little more for the terminator libmdb writes.
    std::vector<char> out(size * 3 + 16);
    int length = mdb_unicode2ascii(handle, reinterpret_cast<const char*>(data), size, out.data(), out.size());
    if (length < 0)
        length = 0;
    return std::string(out.data(), std::min<std::size_t>(static_cast<std::size_t>(length), out.size()));
}

void ColumnFromLib(MdbColumn* col, bool jet3, TMdbColumn& out)
{
    out.Name = col->name;
    out.Type = col->col_type;
    out.Fixed = col->is_fixed != 0;
    // The auto-numbering flags mean something only on the types that can be numbered: Jet 3 files
    // carry the GUID flag's bit on Text, Date and Currency columns too.
    out.AutoNumber = col->is_long_auto != 0 && col->col_type == MDB_LONGINT;
    out.AutoGuid = col->is_uuid_auto != 0 && col->col_type == MDB_REPID;
    switch (col->col_type) {
    case MDB_TEXT:
        // Jet 4 and later store two bytes per character.
        out.Length = jet3 ? col->col_size : col->col_size / 2;
        break;
    case MDB_MEMO:
    case MDB_OLE:
        out.Length = 0;
        break;
    case MDB_NUMERIC:
        out.Length = col->col_size;
        out.Precision = col->col_prec;
        out.Scale = col->col_scale;
        // Some files give the two the other way round; a scale above the precision cannot be.
        if (out.Scale > out.Precision)
            std::swap(out.Precision, out.Scale);
        break;
    default:
        out.Length = col->col_size;
        break;
    }
    out.Required = YesProp(mdb_col_get_prop(col, "Required"));
    out.Calculated = mdb_col_get_prop(col, "Expression") != nullptr;
    // A calculated column stores its results in the form of its result type (a Yes/No in a
    // byte, a Single in four bytes), whatever type the column itself is given.
    if (out.Calculated) {
        const std::string result = Prop(mdb_col_get_prop(col, "ResultType"));
        for (int type : {mctBoolean, mctByte, mctInteger, mctLong, mctCurrency, mctSingle, mctDouble, mctDateTime,
                         mctText, mctMemo, mctDecimal})
            if (result == std::to_string(type))
                out.Type = type;
    }
    const char* def = mdb_col_get_prop(col, "DefaultValue");
    out.HasDefault = def != nullptr;
    out.DefaultValue = Prop(def);
    out.Description = Prop(mdb_col_get_prop(col, "Description"));
}

} // namespace

// ---------------------------------------------------------------------------------------------

struct TMdbFile::TImpl {
    HandlePtr Handle;
    std::shared_ptr<TLibmdbOutput> Output = std::make_shared<TLibmdbOutput>();
};

int TMdbTable::ColumnIndex(std::string_view name) const
{
    for (std::size_t i = 0; i < Columns.size(); ++i)
        if (SameName(Columns[i].Name, name))
            return static_cast<int>(i);
    return -1;
}

namespace {

// The whole of a long value whose 12-byte header is at `header` (a field of `fieldSize` bytes);
// false when a piece cannot be found.
bool ReadLongValueAt(MdbHandle* h, const unsigned char* header, std::size_t fieldSize, TBytes& out)
{
    out.clear();
    if (fieldSize < static_cast<std::size_t>(kMemoHeader))
        return true;
    const std::uint32_t lengthAndFlags = ReadLE<std::uint32_t>(header);
    const std::size_t length = lengthAndFlags & kLvalLengthMask;
    if (lengthAndFlags & kLvalInline) {
        const std::size_t inlineSize = fieldSize - kMemoHeader;
        out.assign(header + kMemoHeader, header + kMemoHeader + std::min(inlineSize, length));
        return true;
    }
    // The pieces lie in rows of other pages; libmdb reads those into its second page buffer, so
    // the current row stays where it is.
    std::int32_t pgRow = ReadLE<std::int32_t>(header + 4);
    const bool single = (lengthAndFlags & kLvalSinglePage) != 0;
    out.reserve(std::min<std::size_t>(length, 64 * 1024 * 1024));
    for (int guard = 0; pgRow != 0; ++guard) {
        void* buf = nullptr;
        int offset = 0;
        std::size_t size = 0;
        if (guard > 1000000 || mdb_find_pg_row(h, pgRow, &buf, &offset, &size) != 0 || !buf)
            return false;
        const auto* p = static_cast<const unsigned char*>(buf) + offset;
        if (single) {
            out.insert(out.end(), p, p + size);
            break;
        }
        if (size < 4)
            return false;
        pgRow = ReadLE<std::int32_t>(p);
        out.insert(out.end(), p + 4, p + size);
        if (out.size() >= length)
            break;
    }
    if (out.size() > length)
        out.resize(length);
    return true;
}

// A property block list as the catalog stores it ("KKD\0" in Jet 3, "MR2\0" later): after the
// 4-byte signature, blocks of a 4-byte length (its own 6-byte header included) and a type.
// libmdb walks the lengths as they stand; one of 0, or past the end, never ends its walk.
bool SoundPropertyBlocks(const TBytes& blob)
{
    if (blob.empty())
        return true;
    if (blob.size() < 4)
        return false;
    const std::size_t size = blob.size();
    std::size_t names = 0;
    std::size_t pos = 4;
    while (pos < size) {
        if (size - pos < 6)
            return false;
        const std::uint32_t length = ReadLE<std::uint32_t>(blob.data() + pos);
        if (length < 6 || length > size - pos)
            return false;
        const std::uint16_t type = ReadLE<std::uint16_t>(blob.data() + pos + 4);
        const std::size_t end = pos + length;
        std::size_t at = pos + 6;
        if (type == 0x80) {
            // The names: a 2-byte length and the name, to the block's end.
            names = 0;
            while (at < end) {
                if (end - at < 2)
                    return false;
                const std::size_t nameLength = ReadLE<std::uint16_t>(blob.data() + at);
                if (nameLength > end - at - 2)
                    return false;
                at += 2 + nameLength;
                ++names;
            }
        } else if (type == 0x00 || type == 0x01) {
            // The object's name (a 4-byte length that counts itself, then a 2-byte length and
            // the name), then entries: a 2-byte length that counts itself, a flag, a type, a
            // name index and a 2-byte value length.
            if (end - at < 6)
                return false;
            const std::size_t nameBlock = ReadLE<std::uint32_t>(blob.data() + at);
            if (nameBlock < 6 || nameBlock > end - at)
                return false;
            at += nameBlock;
            while (at < end) {
                if (end - at < 8)
                    return false;
                const std::size_t entryLength = ReadLE<std::uint16_t>(blob.data() + at);
                const std::size_t nameIndex = ReadLE<std::uint16_t>(blob.data() + at + 4);
                const std::size_t valueLength = ReadLE<std::uint16_t>(blob.data() + at + 6);
                if (entryLength < 8 || entryLength > end - at || valueLength > entryLength - 8 || nameIndex >= names)
                    return false;
                at += entryLength;
            }
        }
        pos = end;
    }
    return true;
}

} // namespace

namespace {

// The catalog table's own definition (page 2), checked before libmdb walks it: a damaged one
// gives columns of no type, which libmdb reads row after row, warning for every value, for as
// long as the garbage lasts. A sound definition bounds that walk.
void CheckCatalogTable(MdbHandle* h, const std::string& path)
{
    const auto damaged = [&] {
        return EMdbError(FormatNamedString("sMdbBadCatalog",
                                           "The Access database '%s' is damaged: its catalog table cannot be read",
                                           path));
    };
    MdbCatalogEntry probe{};
    probe.mdb = h;
    probe.object_type = MDB_TABLE;
    probe.table_pg = 2;
    std::strcpy(probe.object_name, "MSysObjects");
    TableDefPtr def(mdb_read_table(&probe));
    if (!def || def->num_cols == 0 || def->num_cols > 255 || !mdb_read_columns(def.get()) ||
        def->columns->len != def->num_cols)
        throw damaged();
    std::vector<int> longValues;
    int properties = -1;
    for (unsigned i = 0; i < def->columns->len; ++i) {
        const auto* column = static_cast<MdbColumn*>(g_ptr_array_index(def->columns, i));
        if (column->col_type < MDB_BOOL || column->col_type > MDB_COMPLEX)
            throw damaged();
        if (column->col_type == MDB_MEMO || column->col_type == MDB_OLE)
            longValues.push_back(static_cast<int>(i));
        if (SameTextAscii(column->name, "LvProp"))
            properties = static_cast<int>(i);
    }
    // Its rows, counted against the definition, and the pieces of its long values (the objects'
    // properties): libmdb decodes those without a bound, so a piece on a damaged page is
    // refused here.
    std::vector<MdbField> fields(def->num_cols);
    std::uint64_t rows = 0;
    mdb_rewind_table(def.get());
    while (mdb_fetch_row(def.get())) {
        if (++rows > def->num_rows + 100000) // a bound for a damaged page chain
            throw damaged();
        if (longValues.empty())
            continue;
        int start = 0;
        std::size_t size = 0;
        if (mdb_find_row(h, static_cast<int>(def->cur_row) - 1, &start, &size) != 0)
            throw damaged();
        std::fill(fields.begin(), fields.end(), MdbField{});
        if (mdb_crack_row(def.get(), start & kRowOffsetMask, size, fields.data()) < static_cast<int>(def->num_cols))
            throw damaged();
        for (int index : longValues) {
            const MdbField& field = fields[static_cast<std::size_t>(index)];
            if (field.is_null || field.siz < kMemoHeader)
                continue;
            // The row stays on the handle's page; the pieces go through the second buffer.
            TBytes blob;
            if (!ReadLongValueAt(h, h->pg_buf + field.start, static_cast<std::size_t>(field.siz), blob) ||
                (index == properties && !SoundPropertyBlocks(blob)))
                throw damaged();
        }
    }
    if (rows < def->num_rows)
        throw damaged();
}

} // namespace

std::shared_ptr<TMdbFile> TMdbFile::Open(const std::string& path)
{
    std::shared_ptr<TMdbFile> file(new TMdbFile());
    file->FPath = path;
    file->FImpl = std::make_unique<TImpl>();
    if (path.empty())
        throw EMdbError(GetNamedString("sMdbNoFile", "No Access database file is given"));
    file->FImpl->Output->File = path;
    TLibmdbScope capped(*file->FImpl->Output);
    struct stat exists {};
    if (::stat(path.c_str(), &exists) != 0 && (errno == ENOENT || errno == ENOTDIR))
        throw EMdbError(FormatNamedString("sMdbNoSuchFile", "The Access database file '%s' does not exist", path));
    file->FImpl->Handle.reset(mdb_open(path.c_str(), MDB_NOFLAGS));
    MdbHandle* h = file->FImpl->Handle.get();
    if (!h)
        throw EMdbError(FormatNamedString("sMdbCannotOpen", "The file '%s' cannot be opened as an Access database", path));
    // libmdb converts text to the charset named by MDB_ICONV; everything here is UTF-8.
    if (!SameTextAscii(mdb_target_charset(h), "UTF-8"))
        throw EMdbError(FormatNamedString("sMdbCharset",
                                          "The Access reader converts text to '%s' instead of UTF-8 (unset MDB_ICONV)",
                                          std::string(mdb_target_charset(h))));
    // A file cut short or padded is damaged: libmdb would read past its end page by page,
    // quietly losing rows (or whole tables) on the way.
    {
        struct stat info {};
        const auto pageSize = static_cast<std::uint64_t>(h->fmt->pg_size);
        if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && pageSize > 0) {
            const auto size = static_cast<std::uint64_t>(info.st_size);
            if (size % pageSize != 0 || size < 3 * pageSize)
                throw EMdbError(FormatNamedString("sMdbBadLength",
                                                  "The Access database '%s' is damaged: its length (%d bytes) is not a "
                                                  "whole number of its %d-byte pages",
                                                  path, static_cast<std::int64_t>(size),
                                                  static_cast<std::int64_t>(pageSize)));
        }
    }
    CheckCatalogTable(h, path);
    if (!mdb_read_catalog(h, MDB_ANY))
        throw EMdbError(FormatNamedString("sMdbNoCatalog", "The catalog of the Access database '%s' cannot be read", path));
    for (unsigned i = 0; i < h->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(h->catalog, i));
        TMdbObject object;
        object.Name = entry->object_name;
        object.Kind = entry->object_type;
        object.System = (entry->object_type == MDB_TABLE && mdb_is_system_table(entry)) ||
                        StartsWithNoCase(object.Name, "MSys") || StartsWithNoCase(object.Name, "~");
        file->FObjects.push_back(std::move(object));
    }
    return file;
}

TMdbFile::~TMdbFile() = default;

std::string TMdbFile::FormatName() const
{
    switch (FImpl->Handle->f->jet_version) {
    case MDB_VER_JET3: return "Jet 3";
    case MDB_VER_JET4: return "Jet 4";
    case MDB_VER_ACCDB_2007: return "ACE 12";
    case MDB_VER_ACCDB_2010: return "ACE 14";
    case MDB_VER_ACCDB_2013: return "ACE 15";
    case MDB_VER_ACCDB_2016: return "ACE 16";
    case MDB_VER_ACCDB_2019: return "ACE 17";
    default: return "ACE";
    }
}

bool TMdbFile::IsJet3() const { return FImpl->Handle->f->jet_version == MDB_VER_JET3; }

const TMdbObject* TMdbFile::FindTable(std::string_view name) const
{
    for (const TMdbObject& o : FObjects)
        if (o.Kind == mokTable && SameName(o.Name, name))
            return &o;
    return nullptr;
}

const TMdbObject* TMdbFile::FindTableExact(std::string_view name) const
{
    for (const TMdbObject& o : FObjects)
        if (o.Kind == mokTable && o.Name == name)
            return &o;
    return nullptr;
}

const TMdbTable& TMdbTableCache::Get(const TMdbFile& file, const std::string& name)
{
    auto& slot = FTables[name];
    if (!slot)
        slot = std::make_unique<TMdbTable>(file.ReadTable(name));
    return *slot;
}

TMdbTable TMdbFile::ReadTable(const std::string& name) const
{
    TLibmdbScope capped(*FImpl->Output);
    MdbHandle* h = FImpl->Handle.get();
    MdbCatalogEntry* entry = FindEntry(h, name);
    if (!entry)
        throw EMdbError(NoTableText(name, FPath));
    TableDefPtr def(mdb_read_table(entry));
    if (!def || !mdb_read_columns(def.get()))
        throw EMdbError(CannotReadTableText(name, FPath));
    const bool jet3 = IsJet3();

    TMdbTable table;
    table.Name = entry->object_name;
    table.RowCount = def->num_rows;
    table.Description = Prop(mdb_table_get_prop(def.get(), "Description"));
    for (unsigned i = 0; i < def->num_cols; ++i) {
        TMdbColumn column;
        ColumnFromLib(static_cast<MdbColumn*>(g_ptr_array_index(def->columns, i)), jet3, column);
        table.Columns.push_back(std::move(column));
    }

    if (def->num_idxs > 0) {
        mdb_read_indices(def.get());
        GPtrArray* indices = def->indices;
        if (!indices || indices->len != def->num_idxs) {
            table.IndexProblem = GetNamedString("sMdbIndexListUnreadable", "the index definitions cannot be read");
        } else {
            for (unsigned i = 0; i < indices->len; ++i) {
                auto* idx = static_cast<MdbIndex*>(g_ptr_array_index(indices, i));
                TMdbIndex index;
                index.Name = idx->name;
                index.Kind = idx->index_type == 1   ? TMdbIndexKind::Primary
                             : idx->index_type == 2 ? TMdbIndexKind::ForeignKey
                                                    : TMdbIndexKind::Normal;
                index.Unique = (idx->flags & MDB_IDX_UNIQUE) != 0 || index.Kind == TMdbIndexKind::Primary;
                index.IgnoreNulls = (idx->flags & MDB_IDX_IGNORENULLS) != 0;
                index.Required = (idx->flags & MDB_IDX_REQUIRED) != 0;
                // libmdb gives the key columns as 1-based positions in the column list; the
                // logical indexes of relationships come without them.
                if (idx->num_keys > MDB_MAX_IDX_COLS) {
                    index.Problem = FormatNamedString("sMdbIndexTooManyColumns", "it claims %d columns", static_cast<int>(idx->num_keys));
                } else {
                    for (unsigned k = 0; k < idx->num_keys; ++k) {
                        int position = idx->key_col_num[k];
                        if (position < 1 || position > static_cast<int>(table.Columns.size())) {
                            index.Problem = FormatNamedString("sMdbIndexBadColumn",
                                                              "its column number %d does not exist in the table", position);
                            index.Columns.clear();
                            break;
                        }
                        index.Columns.push_back(
                            {table.Columns[static_cast<std::size_t>(position - 1)].Name, idx->key_col_order[k] == MDB_DESC});
                    }
                    if (index.Problem.empty() && index.Columns.empty() && index.Kind != TMdbIndexKind::ForeignKey)
                        index.Problem = GetNamedString("sMdbIndexNoColumns", "it has no columns");
                }
                table.Indexes.push_back(std::move(index));
            }
        }
    }

    // The table definition page keeps the last AutoNumber given out.
    const bool hasAuto = std::any_of(table.Columns.begin(), table.Columns.end(), [](const TMdbColumn& c) { return c.AutoNumber; });
    if (hasAuto && mdb_read_pg(h, entry->table_pg) > 0 && h->pg_buf[0] == MDB_PAGE_TABLE)
        table.NextAutoNumber = static_cast<std::int64_t>(ReadLE<std::int32_t>(h->pg_buf + (jet3 ? 16 : 20))) + 1;
    return table;
}

std::vector<TMdbRelationship> TMdbFile::ReadRelationships() const
{
    std::vector<TMdbRelationship> result;
    if (!FindTable("MSysRelationships"))
        return result;
    std::unique_ptr<TMdbRows> rows = OpenRows("MSysRelationships");
    const TMdbTable& t = rows->Table();
    const int cName = t.ColumnIndex("szRelationship"), cFlags = t.ColumnIndex("grbit"), cOrder = t.ColumnIndex("icolumn"),
              cTable = t.ColumnIndex("szObject"), cColumn = t.ColumnIndex("szColumn"),
              cRefTable = t.ColumnIndex("szReferencedObject"), cRefColumn = t.ColumnIndex("szReferencedColumn");
    if (cName < 0 || cFlags < 0 || cTable < 0 || cColumn < 0 || cRefTable < 0 || cRefColumn < 0)
        throw EMdbError(FormatNamedString("sMdbBadRelationships",
                                          "The relationships of the Access database '%s' cannot be read", FPath));
    auto text = [&](int c) {
        TVariant v = rows->Value(c);
        return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : std::string();
    };
    auto number = [&](int c) -> std::int64_t {
        if (c < 0)
            return 0;
        TVariant v = rows->Value(c);
        return std::holds_alternative<std::int64_t>(v) ? std::get<std::int64_t>(v) : 0;
    };
    // One row per column pair; the pairs of one relationship are ordered by icolumn.
    std::map<std::string, std::size_t> byName;
    std::vector<std::vector<std::pair<std::int64_t, std::pair<std::string, std::string>>>> pairs;
    while (rows->Next()) {
        std::string name = text(cName);
        auto [it, added] = byName.emplace(name, result.size());
        if (added) {
            TMdbRelationship r;
            r.Name = name;
            r.Table = text(cTable);
            r.ReferencedTable = text(cRefTable);
            r.Flags = static_cast<std::uint32_t>(number(cFlags));
            result.push_back(std::move(r));
            pairs.emplace_back();
        }
        pairs[it->second].push_back({number(cOrder), {text(cColumn), text(cRefColumn)}});
    }
    for (std::size_t i = 0; i < result.size(); ++i) {
        std::stable_sort(pairs[i].begin(), pairs[i].end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& p : pairs[i]) {
            result[i].Columns.push_back(p.second.first);
            result[i].ReferencedColumns.push_back(p.second.second);
        }
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Saved queries

namespace {

// Names stay bare where Access writes them bare.
std::string QueryName(const std::string& name)
{
    bool plain = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
    for (char c : name)
        plain = plain && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
    return plain ? name : "[" + name + "]";
}

std::string ParameterType(int flag)
{
    switch (flag) {
    case 1: return "Bit";
    case 2: return "Byte";
    case 3: return "Short";
    case 4: return "Long";
    case 5: return "Currency";
    case 6: return "IEEESingle";
    case 7: return "IEEEDouble";
    case 8: return "DateTime";
    case 9: return "Binary";
    case 12: return "LongText";
    case 15: return "Guid";
    default: return "Text";
    }
}

// Query part kinds (MSysQueries.Attribute).
enum : int { qaType = 0, qaParameter = 2, qaOptions = 3, qaRemoteDatabase = 4, qaTable = 5, qaColumn = 6, qaJoin = 7,
             qaWhere = 8, qaGroupBy = 9, qaHaving = 10, qaOrderBy = 11 };

} // namespace

std::string AccessQuerySql(const std::vector<TMdbQueryRow>& parts)
{
    std::vector<std::string> parameters, columns, groups, orders;
    std::vector<std::pair<std::string, std::string>> tables; // reference name, FROM text
    std::vector<const TMdbQueryRow*> joins;
    std::string where, having, remote, top;
    int options = 0;
    for (const TMdbQueryRow& p : parts) {
        switch (p.Attribute) {
        case qaParameter: parameters.push_back(QueryName(p.Name1) + " " + ParameterType(p.Flag)); break;
        case qaOptions:
            options = p.Flag;
            top = p.Name1;
            break;
        case qaRemoteDatabase: remote = p.Name1; break;
        case qaTable: {
            std::string text = p.Expression.empty() ? QueryName(p.Name1) : "(" + p.Expression + ")";
            if (!p.Name2.empty())
                text += " AS " + QueryName(p.Name2);
            tables.emplace_back(p.Name2.empty() ? p.Name1 : p.Name2, text);
            break;
        }
        case qaColumn: columns.push_back(p.Expression + (p.Name1.empty() ? "" : " AS " + QueryName(p.Name1))); break;
        case qaJoin: joins.push_back(&p); break;
        case qaWhere: where = p.Expression; break;
        case qaGroupBy: groups.push_back(p.Expression); break;
        case qaHaving: having = p.Expression; break;
        case qaOrderBy: orders.push_back(p.Expression + (SameTextAscii(p.Name1, "D") ? " DESC" : "")); break;
        default: break;
        }
    }
    auto joined = [](const std::vector<std::string>& items) {
        std::string out;
        for (const std::string& item : items)
            out += (out.empty() ? "" : ", ") + item;
        return out;
    };
    // Joins nest left to right; tables no join names are listed after them.
    std::vector<bool> used(tables.size(), false);
    auto take = [&](const std::string& name) -> std::optional<std::string> {
        for (std::size_t i = 0; i < tables.size(); ++i)
            if (!used[i] && SameName(tables[i].first, name)) {
                used[i] = true;
                return tables[i].second;
            }
        return std::nullopt;
    };
    std::vector<std::string> from;
    for (const TMdbQueryRow* j : joins) {
        const char* kind = j->Flag == 2 ? " LEFT JOIN " : j->Flag == 3 ? " RIGHT JOIN " : " INNER JOIN ";
        auto left = take(j->Name1);
        auto right = take(j->Name2);
        std::string text;
        if (left && right)
            text = *left + kind + *right;
        else if (!from.empty() && (left || right))
            text = "(" + from.back() + ")" + kind + (left ? *left : *right), from.pop_back();
        else
            continue;
        from.push_back(text + " ON " + j->Expression);
    }
    for (std::size_t i = 0; i < tables.size(); ++i)
        if (!used[i])
            from.push_back(tables[i].second);

    std::string sql;
    if (!parameters.empty())
        sql += "PARAMETERS " + joined(parameters) + ";\r\n";
    sql += "SELECT ";
    if (options & 0x02)
        sql += "DISTINCT ";
    if (options & 0x08)
        sql += "DISTINCTROW ";
    if ((options & 0x10) && !top.empty())
        sql += "TOP " + top + ((options & 0x20) ? " PERCENT " : " ");
    if (options & 0x01)
        columns.insert(columns.begin(), "*");
    sql += joined(columns);
    sql += "\r\nFROM " + joined(from);
    if (!remote.empty())
        sql += " IN '" + remote + "'";
    if (!where.empty())
        sql += "\r\nWHERE " + where;
    if (!groups.empty())
        sql += "\r\nGROUP BY " + joined(groups);
    if (!having.empty())
        sql += "\r\nHAVING " + having;
    if (!orders.empty())
        sql += "\r\nORDER BY " + joined(orders);
    return sql + ";";
}

const std::vector<TMdbQuery>& TMdbFile::Queries() const
{
    std::lock_guard guard(FQueriesLock);
    if (FQueries)
        return *FQueries;
    auto queries = std::make_unique<std::vector<TMdbQuery>>();
    if (FindTable("MSysObjects") && FindTable("MSysQueries")) {
        auto text = [](const TVariant& v) { return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : std::string(); };
        auto number = [](const TVariant& v) { return std::holds_alternative<std::int64_t>(v) ? std::get<std::int64_t>(v) : 0; };
        // Each query's parts, by object id, in stored order.
        std::map<std::int64_t, std::vector<TMdbQueryRow>> parts;
        {
            std::unique_ptr<TMdbRows> rows = OpenRows("MSysQueries");
            const TMdbTable& t = rows->Table();
            const int cId = t.ColumnIndex("ObjectId"), cAttribute = t.ColumnIndex("Attribute"), cFlag = t.ColumnIndex("Flag"),
                      cName1 = t.ColumnIndex("Name1"), cName2 = t.ColumnIndex("Name2"), cExpression = t.ColumnIndex("Expression");
            if (cId < 0 || cAttribute < 0 || cFlag < 0 || cName1 < 0 || cName2 < 0 || cExpression < 0)
                throw EMdbError(FormatNamedString("sMdbBadQueries", "The saved queries of the Access database '%s' cannot be read", FPath));
            while (rows->Next()) {
                TMdbQueryRow part;
                part.Attribute = static_cast<int>(number(rows->Value(cAttribute)));
                part.Flag = static_cast<int>(number(rows->Value(cFlag)));
                part.Name1 = text(rows->Value(cName1));
                part.Name2 = text(rows->Value(cName2));
                part.Expression = text(rows->Value(cExpression));
                parts[number(rows->Value(cId))].push_back(std::move(part));
            }
        }
        std::unique_ptr<TMdbRows> rows = OpenRows("MSysObjects");
        const TMdbTable& t = rows->Table();
        const int cId = t.ColumnIndex("Id"), cName = t.ColumnIndex("Name"), cType = t.ColumnIndex("Type"), cFlags = t.ColumnIndex("Flags");
        if (cId < 0 || cName < 0 || cType < 0)
            throw EMdbError(FormatNamedString("sMdbBadQueries", "The saved queries of the Access database '%s' cannot be read", FPath));
        while (rows->Next()) {
            if (number(rows->Value(cType)) != mokQuery)
                continue;
            TMdbQuery q;
            q.Name = text(rows->Value(cName));
            const auto flags = static_cast<std::uint32_t>(cFlags < 0 ? 0 : number(rows->Value(cFlags)));
            q.System = (flags & 0x80000002u) != 0 || StartsWithNoCase(q.Name, "~") || StartsWithNoCase(q.Name, "MSys");
            auto found = parts.find(number(rows->Value(cId)));
            if (found != parts.end()) {
                for (const TMdbQueryRow& part : found->second)
                    if (part.Attribute == qaType)
                        q.Type = part.Flag;
                q.Sql = AccessQuerySql(found->second);
                if (std::any_of(found->second.begin(), found->second.end(),
                                [](const TMdbQueryRow& part) { return part.Attribute == qaOrderBy; }))
                    q.OrderBy = q.Sql.rfind("\r\nORDER BY ");
            }
            // Access keeps a query's kind in its object's flags (bits 4 to 7; none for a SELECT);
            // the kind its first part holds is often left 0 or empty and only says more where
            // the object's flags say SELECT.
            static constexpr int kKindByFlags[] = {mqtSelect, mqtCrosstab, mqtDelete, mqtUpdate, mqtAppend,
                                                   mqtMakeTable, mqtDataDefinition, mqtPassThrough, mqtUnion};
            const std::uint32_t kind = (flags >> 4) & 0xFu;
            if (kind != 0)
                q.Type = kind < std::size(kKindByFlags) ? kKindByFlags[kind] : 0;
            else if (found != parts.end() && (q.Type < mqtSelect || q.Type > mqtUnion))
                q.Type = mqtSelect;
            queries->push_back(std::move(q));
        }
    }
    FQueries = std::move(queries);
    return *FQueries;
}

const TMdbQuery* TMdbFile::FindQuery(std::string_view name) const
{
    for (const TMdbQuery& q : Queries())
        if (SameName(q.Name, name))
            return &q;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Rows

struct TMdbRows::TImpl {
    std::shared_ptr<const TMdbFile> File; // keeps the file (and its stream) open
    std::shared_ptr<TLibmdbOutput> Output;
    HandlePtr Handle;                     // a handle of its own: libmdb keeps the current page in it
    TableDefPtr Def;
    TMdbTable Table;
    std::vector<MdbField> Fields;
    bool OnRow = false;
    bool Jet3 = false;
    std::uint64_t RowsRead = 0;

    MdbColumn* Column(int i) const { return static_cast<MdbColumn*>(g_ptr_array_index(Def->columns, static_cast<unsigned>(i))); }
    TBytes ReadLongValue(int column) const;
    TVariant CalculatedValue(int column) const;
};

TMdbRows::TMdbRows(std::unique_ptr<TImpl> impl) : FImpl(std::move(impl)) {}
TMdbRows::~TMdbRows()
{
    // The table definition belongs to the handle's catalog: free it first.
    if (FImpl) {
        FImpl->Def.reset();
        FImpl->Handle.reset();
    }
}

std::unique_ptr<TMdbRows> TMdbFile::OpenRows(const std::string& table) const
{
    TLibmdbScope capped(*FImpl->Output);
    auto impl = std::make_unique<TMdbRows::TImpl>();
    impl->File = shared_from_this();
    impl->Output = FImpl->Output;
    impl->Jet3 = IsJet3();
    impl->Table = ReadTable(table);
    impl->Handle.reset(mdb_clone_handle(FImpl->Handle.get()));
    MdbHandle* h = impl->Handle.get();
    if (!h || !mdb_read_catalog(h, MDB_TABLE))
        throw EMdbError(CannotReadTableText(table, FPath));
    MdbCatalogEntry* entry = FindEntry(h, table);
    if (!entry)
        throw EMdbError(NoTableText(table, FPath));
    impl->Def.reset(mdb_read_table(entry));
    if (!impl->Def || !mdb_read_columns(impl->Def.get()) || impl->Def->num_cols != impl->Table.Columns.size())
        throw EMdbError(CannotReadTableText(table, FPath));
    mdb_rewind_table(impl->Def.get());
    impl->Fields.resize(std::max<std::size_t>(impl->Def->num_cols, 1));
    return std::unique_ptr<TMdbRows>(new TMdbRows(std::move(impl)));
}

const TMdbTable& TMdbRows::Table() const { return FImpl->Table; }

bool TMdbRows::Next()
{
    TImpl& d = *FImpl;
    TLibmdbScope capped(*d.Output);
    d.OnRow = false;
    if (!mdb_fetch_row(d.Def.get())) {
        // libmdb ends a table quietly at a page it cannot read: the table definition's row
        // count tells a damaged file from the end of the rows. (System tables may hold more
        // rows than their count says; fewer is damage.)
        if (d.RowsRead < d.Def->num_rows)
            throw EMdbError(FormatNamedString("sMdbRowsMissing",
                                              "The table '%s' is damaged: %d of its %d rows could be read (the "
                                              "reading stopped at page %d)",
                                              d.Table.Name, static_cast<std::int64_t>(d.RowsRead),
                                              static_cast<std::int64_t>(d.Def->num_rows),
                                              static_cast<std::int64_t>(d.Def->cur_phys_pg)));
        return false;
    }
    ++d.RowsRead;
    // The row just fetched is still on the handle's page: take it apart again to learn which
    // values are NULL (the bound forms cannot tell NULL from an empty text).
    int start = 0;
    std::size_t size = 0;
    if (mdb_find_row(d.Handle.get(), static_cast<int>(d.Def->cur_row) - 1, &start, &size) != 0)
        throw EMdbError(FormatNamedString("sMdbBadRow", "A row of the table '%s' cannot be read", d.Table.Name));
    // The offset carries the row's flags in its top bits (as libmdb reads it: masked).
    start &= kRowOffsetMask;
    std::fill(d.Fields.begin(), d.Fields.end(), MdbField{});
    int count = mdb_crack_row(d.Def.get(), start, size, d.Fields.data());
    if (count < static_cast<int>(d.Def->num_cols))
        throw EMdbError(FormatNamedString("sMdbBadRow", "A row of the table '%s' cannot be read", d.Table.Name));
    d.OnRow = true;
    return true;
}

bool TMdbRows::IsNull(int column) const
{
    const TImpl& d = *FImpl;
    if (!d.OnRow || column < 0 || column >= static_cast<int>(d.Table.Columns.size()))
        throw EMdbError(FormatNamedString("sMdbNoValue", "No value %d in the current row of '%s'", column, d.Table.Name));
    // Yes/No values live in the NULL mask: set means Yes (calculated ones store a result).
    const TMdbColumn& col = d.Table.Columns[static_cast<std::size_t>(column)];
    if (col.Type == mctBoolean && !col.Calculated)
        return false;
    return d.Fields[static_cast<std::size_t>(column)].is_null != 0;
}

TBytes TMdbRows::TImpl::ReadLongValue(int column) const
{
    const MdbField& f = Fields[static_cast<std::size_t>(column)];
    TBytes out;
    if (f.siz < kMemoHeader)
        return out;
    if (!ReadLongValueAt(Handle.get(), Handle->pg_buf + f.start, static_cast<std::size_t>(f.siz), out))
        throw EMdbError(FormatNamedString("sMdbBadLongValue", "The long value of '%s' in the table '%s' cannot be read",
                                          Table.Columns[static_cast<std::size_t>(column)].Name, Table.Name));
    return out;
}

// A calculated column stores its result behind a header: 16 bytes, the result's length (4
// bytes), then the result in the form of the column's type.
TVariant TMdbRows::TImpl::CalculatedValue(int column) const
{
    constexpr std::size_t kCalcHeader = 20;
    const TMdbColumn& col = Table.Columns[static_cast<std::size_t>(column)];
    const MdbField& f = Fields[static_cast<std::size_t>(column)];
    TBytes raw;
    if (col.Type == mctMemo || col.Type == mctOle)
        raw = ReadLongValue(column);
    else
        raw.assign(Handle->pg_buf + f.start, Handle->pg_buf + f.start + std::max(f.siz, 0));
    if (raw.size() < kCalcHeader)
        return TNull{};
    const std::size_t length = std::min<std::size_t>(ReadLE<std::uint32_t>(raw.data() + 16), raw.size() - kCalcHeader);
    const unsigned char* p = raw.data() + kCalcHeader;
    auto fail = [&] {
        return EMdbError(FormatNamedString("sMdbShortValue", "The value of '%s' in the table '%s' is too short",
                                           col.Name, Table.Name));
    };
    auto need = [&](std::size_t bytes) {
        if (length < bytes)
            throw fail();
    };
    if (length == 0) // an expression whose result is Null
        return TNull{};
    switch (col.Type) {
    case mctBoolean: need(1); return p[0] != 0;
    case mctByte: need(1); return static_cast<std::int64_t>(p[0]);
    case mctInteger: need(2); return static_cast<std::int64_t>(ReadLE<std::int16_t>(p));
    case mctLong: need(4); return static_cast<std::int64_t>(ReadLE<std::int32_t>(p));
    case mctCurrency: need(8); return TDecimal{CurrencyToDecimalText(ReadLE<std::int64_t>(p))};
    case mctSingle: need(4); return static_cast<double>(ReadLE<float>(p));
    case mctDouble: need(8); return ReadLE<double>(p);
    case mctDateTime: need(8); return AccessDateToTimestamp(ReadLE<double>(p));
    case mctText:
    case mctMemo: return DecodeUnicodeText(p, length);
    case mctDecimal: {
        // The result is a 16-byte DECIMAL: two reserved bytes, scale, sign, then the magnitude's
        // high 32 bits and low 64 bits, little-endian.
        need(16);
        const unsigned __int128 magnitude =
            (static_cast<unsigned __int128>(ReadLE<std::uint32_t>(p + 4)) << 64) | ReadLE<std::uint64_t>(p + 8);
        return TDecimal{UnscaledToDecimalText(magnitude, p[2], (p[3] & 0x80) != 0)};
    }
    default: return TBytes(p, p + length);
    }
}

TVariant TMdbRows::Value(int column) const
{
    if (IsNull(column))
        return TNull{};
    const TImpl& d = *FImpl;
    TLibmdbScope capped(*d.Output);
    const TMdbColumn& col = d.Table.Columns[static_cast<std::size_t>(column)];
    const MdbField& f = d.Fields[static_cast<std::size_t>(column)];
    MdbHandle* h = d.Handle.get();
    const unsigned char* p = h->pg_buf + f.start;
    auto need = [&](int bytes) {
        if (f.siz < bytes)
            throw EMdbError(FormatNamedString("sMdbShortValue", "The value of '%s' in the table '%s' is too short",
                                              col.Name, d.Table.Name));
    };
    // A damaged row can claim a value beyond its page (or of a negative size).
    if (col.Type != mctBoolean &&
        (f.start < 0 || f.siz < 0 || static_cast<std::int64_t>(f.start) + f.siz > static_cast<std::int64_t>(h->fmt->pg_size)))
        throw EMdbError(FormatNamedString("sMdbValueOutsidePage",
                                          "The value of '%s' in the table '%s' lies outside its page: the file is damaged",
                                          col.Name, d.Table.Name));
    if (col.Calculated)
        return d.CalculatedValue(column);
    switch (col.Type) {
    case mctBoolean:
        return d.Fields[static_cast<std::size_t>(column)].is_null == 0;
    case mctExtDateTime:
        return ExtendedDateToTimestamp(p, static_cast<std::size_t>(std::max(f.siz, 0)), col.Name, d.Table.Name);
    case mctByte:
        need(1);
        return static_cast<std::int64_t>(p[0]);
    case mctInteger:
        need(2);
        return static_cast<std::int64_t>(ReadLE<std::int16_t>(p));
    case mctLong:
    case mctComplex:
        need(4);
        return static_cast<std::int64_t>(ReadLE<std::int32_t>(p));
    case mctCurrency:
        need(8);
        return TDecimal{CurrencyToDecimalText(ReadLE<std::int64_t>(p))};
    case mctSingle:
        need(4);
        return static_cast<double>(ReadLE<float>(p));
    case mctDouble:
        need(8);
        return ReadLE<double>(p);
    case mctDateTime:
        need(8);
        return AccessDateToTimestamp(ReadLE<double>(p));
    case mctGuid:
        need(16);
        return GuidBytesToText(p);
    case mctText:
        return DecodeText(h, p, static_cast<std::size_t>(f.siz));
    case mctMemo: {
        TBytes bytes = d.ReadLongValue(column);
        return DecodeText(h, bytes.data(), bytes.size());
    }
    case mctOle:
        return d.ReadLongValue(column);
    case mctDecimal: {
        need(17);
        // libmdb's conversion takes the precision before the scale, whatever its names say.
        char* text = mdb_numeric_to_string(h, f.start, col.Precision, col.Scale);
        std::string s = text ? text : "";
        g_free(text);
        s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
        return TDecimal{s};
    }
    default:
        return TBytes(p, p + std::max(f.siz, 0));
    }
}

// ---------------------------------------------------------------------------------------------

TTimestamp AccessDateToTimestamp(double value)
{
    // Access keeps dates from the year 100 to 9999; anything else (NaN, infinities, a damaged
    // value) would overflow the day count.
    constexpr double kFirstDay = -657435.0; // before 0100-01-01 (its times run to -657434.99...)
    constexpr double kLastDay = 2958466.0;  // 10000-01-01, not included
    if (!std::isfinite(value) || value <= kFirstDay || value >= kLastDay)
        throw EMdbError(FormatNamedString("sMdbBadDate", "The date-time value %s is outside the dates Access keeps",
                                          FloatToText(value)));
    double whole = std::trunc(value);
    long long ms = std::llround(std::fabs(value - whole) * 86400000.0);
    long long days = static_cast<long long>(whole);
    // The fraction is the time of day for negative days too: a carry moves to the next day.
    if (ms >= 86400000) {
        ms -= 86400000;
        days += 1;
    }
    TTimestamp t = TTimestamp::FromDateTime(static_cast<double>(days));
    t.hour = static_cast<int>(ms / 3600000);
    t.minute = static_cast<int>(ms / 60000 % 60);
    t.second = static_cast<int>(ms / 1000 % 60);
    t.nanosecond = static_cast<int>(ms % 1000) * 1000000;
    return t;
}

// "Date/Time Extended" is stored as ASCII: days since 0001-01-01 (19 digits), ':', 100 ns ticks
// of the day (19 digits), ':', the digits of precision.
TTimestamp ExtendedDateToTimestamp(const std::uint8_t* p, std::size_t size, const std::string& column,
                                   const std::string& table)
{
    auto fail = [&] {
        return EMdbError(FormatNamedString("sMdbBadExtendedDate", "The Date/Time Extended value of '%s' in the table '%s' cannot be read",
                                           column, table));
    };
    auto number = [&](std::size_t at, std::size_t count) {
        std::uint64_t value = 0;
        if (at + count > size)
            throw fail();
        for (std::size_t i = at; i < at + count; ++i) {
            if (p[i] < '0' || p[i] > '9')
                throw fail();
            value = value * 10 + (p[i] - '0');
        }
        return value;
    };
    if (size < 39 || p[19] != ':' || p[39] != ':')
        throw fail();
    const std::uint64_t days = number(0, 19);
    const std::uint64_t ticks = number(20, 19);
    constexpr std::uint64_t kTicksPerDay = 864000000000ull;
    if (days > 3652058 || ticks >= kTicksPerDay) // 9999-12-31 is day 3652058
        throw fail();
    // Civil date of a day count (days from 0001-01-01, proleptic Gregorian).
    std::int64_t z = static_cast<std::int64_t>(days) + 306; // from 0000-03-01
    const std::int64_t era = z / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    TTimestamp t;
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
    t.hour = static_cast<int>(ticks / 36000000000ull);
    t.minute = static_cast<int>(ticks / 600000000ull % 60);
    t.second = static_cast<int>(ticks / 10000000ull % 60);
    t.nanosecond = static_cast<int>(ticks % 10000000ull) * 100;
    return t;
}

std::string UnscaledToDecimalText(unsigned __int128 magnitude, int scale, bool negative)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    if (scale > 0) {
        if (static_cast<int>(digits.size()) <= scale)
            digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
        digits.insert(digits.size() - static_cast<std::size_t>(scale), ".");
    }
    const bool zero = digits.find_first_not_of("0.") == std::string::npos;
    return negative && !zero ? "-" + digits : digits;
}

std::string CurrencyToDecimalText(std::int64_t value)
{
    const bool negative = value < 0;
    // Through unsigned so the smallest value does not overflow.
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string digits = std::to_string(magnitude);
    if (digits.size() < 5)
        digits.insert(0, 5 - digits.size(), '0');
    digits.insert(digits.size() - 4, ".");
    return negative ? "-" + digits : digits;
}

std::string GuidBytesToText(const std::uint8_t* b)
{
    static const char* hex = "0123456789ABCDEF";
    // The first three groups are stored little-endian, the last two as they read.
    static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::string s = "{";
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            s += '-';
        std::uint8_t v = b[order[i]];
        s += hex[v >> 4];
        s += hex[v & 15];
    }
    s += '}';
    return s;
}

} // namespace orvex::mdb
