#pragma once
// The next tables' row queries made and opened on threads of their own while the current
// table's rows are written. Copying many small tables, the caller's thread made and opened each
// table's query in turn (a describe, or catalog looks and a round trip to the server) while the
// other threads waited; now that overlaps the current table's rows. Nothing else changes: a
// table takes the query opened for it at the point where it would have opened its own, and an
// error of that making or opening is raised there, as its own would have been.
#include "engine/WorkerThreads.h"
#include "metadata/DataSet.h"

#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace orvex {

class TCoreDatabase;

// A table's row query as TCoreDatabase::CreateRowQuery takes it.
struct TRowQueryKey {
    std::string Sql, Table;
    std::vector<std::string> Columns;
    std::string Filter;
    int Flags = 0;
    bool operator==(const TRowQueryKey&) const = default;
};

// A query made and opened ahead, or the error of making it (no query) or of opening it.
struct TOpenedRowQuery {
    TDataSetPtr Query;
    std::exception_ptr MakeError;
    std::exception_ptr OpenError;
};

// The queries of the next Depth tables at most. They are made one after another on one thread,
// which may use the source's shared connection: the caller starts it only where nothing else
// uses that connection until Settle (the current table's rows are read on a connection of their
// own). A query that opens on a connection of its own (ReadsOnOwnConnection) is opened on a
// thread of its own, which may go on after Settle; any other is opened in turn after its making,
// and the tables after it wait for the next start (such an open is quick beside the current
// table's rows, and each query held open holds a connection, which costs a session of its own).
// What is opened and not taken is closed.
class TTableOpenAhead {
public:
    static constexpr std::size_t Depth = 2;

    TTableOpenAhead(TCoreDatabase& source, TWorkerThreadsPtr threads);
    ~TTableOpenAhead();
    TTableOpenAhead(const TTableOpenAhead&) = delete;
    TTableOpenAhead& operator=(const TTableOpenAhead&) = delete;

    // keys: the next tables' queries in their order (Depth at most are kept); those already
    // under way are not made again, those dropped from the front are closed.
    void Start(const std::vector<TRowQueryKey>& keys);
    // Waits for the making started; the caller's thread may then use the source again.
    void Settle();
    // Hands over the query made for key, once opened; false where none was (the queries made
    // for the tables before it, which did not take theirs, are closed).
    bool Take(const TRowQueryKey& key, TOpenedRowQuery& opened);
    // Closes every query made.
    void Drop();
    // Queries handed over by Take.
    int Taken() const { return FTaken; }

private:
    struct TSlot {
        TRowQueryKey Key;
        bool Made = false; // its making was tried (left for the next start where false)
        TOpenedRowQuery Opened;
        TWorkerThread Opening; // the open on the query's own connection, where it has one
    };
    bool Make(TSlot& slot); // false: the tables after it wait
    void Close(TSlot& slot);

    TCoreDatabase& FSource;
    TWorkerThreadsPtr FThreads;
    TWorkerThread FMaking;
    std::deque<std::unique_ptr<TSlot>> FSlots; // in the tables' order; changed only when settled
    int FTaken = 0;
};

} // namespace orvex
