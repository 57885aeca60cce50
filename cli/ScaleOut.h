#pragma once

// Splitting one corpus across runs and machines: paths read from lists that other tools
// write (find -print0, a scheduler's file), and shards chosen by a hash of each path that
// every machine computes alike, so that no two runs ever take the same document.

#include "cli/Result.h"
#include "cli/Targets.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <vector>

namespace cli {

// The paths of one list: separated by new lines (LF or CR LF, a UTF-8 byte order mark
// first left out) or by NUL characters, empty entries left out. "-" reads the given
// stream. A list that cannot be read is a usage error that says why.
Result<QStringList> ReadPathList(const QString& list, bool nulSeparated, std::FILE* standardInput);

// The shard, from 0 to count - 1, of a path: the first eight bytes of the SHA-256 of its
// cleaned UTF-8 text, read as a big-endian number, modulo count.
int ShardOf(const QString& path, int count);

// Keeps the documents of shard (1 to count) of count, in their order.
void KeepShard(std::vector<DocumentTarget>& documents, int shard, int count);
// The same for the documents and the walk's outcomes (each by its own path), so that
// the shards of a run report every name exactly once between them.
void KeepShard(TargetList& targets, int shard, int count);

} // namespace cli
