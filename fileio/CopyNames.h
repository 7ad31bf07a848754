#pragma once

// How a copy of a file's earlier content is named, the same on every system: each system keeps a
// name in units of its own (Linux: bytes; Windows: UTF-16 units) and gives its longest name.

#include <QByteArray>
#include <QCryptographicHash>

#include <cstddef>

namespace numbrel {

// Eight hexadecimal digits that stand for `identity` (a name's or a path's bytes): two that
// differ get different digits, but for a chance of one in four thousand million.
inline QByteArray MarkOf(const QByteArray& identity) {
    return QCryptographicHash::hash(identity, QCryptographicHash::Sha1).toHex().left(8);
}

// `name` with `ending` after it, in a folder whose names have at most `longest` units. Where that
// does not fit, the name is cut to make room for "." and the mark of the whole name (its bytes
// `nameBytes`) before the ending: so that two long names that begin alike never share a copy's
// name, and a copy's name belongs to one file.
template <typename Name>
Name WithEndingWithin(const Name& name, const Name& ending, std::size_t longest,
                      const QByteArray& nameBytes) {
    if (static_cast<std::size_t>(name.size() + ending.size()) <= longest) return name + ending;
    Name mark(1, '.');
    for (const char digit : MarkOf(nameBytes))
        mark.push_back(digit);
    Name cut = name;
    cut.resize(longest - mark.size() - ending.size());
    return cut + mark + ending;
}

// The name under which the cache folder keeps copies of the file `name` whose whole path is
// `path` (its bytes): the copies of files of one name in different folders meet there, so the
// name carries the mark of the path, "NAME.<mark>", and the endings of copies go after it.
inline QByteArray CacheName(const QByteArray& name, const QByteArray& path) {
    return name + '.' + MarkOf(path);
}

} // namespace numbrel
