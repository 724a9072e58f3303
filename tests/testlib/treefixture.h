#pragma once
// A tree of the test worker kept in a JSON file (tovotest:/tree/PATH?fixture=FILE), for tests
// of jobs that walk trees: the test writes the tree, runs a job, then reads back the tree and
// the log of every command the workers got. The node format is described in the test
// worker's testworker.cpp.
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

namespace TovoTest {

class TreeFixture
{
public:
    // `json` is the whole fixture document, as text ({"root": ..., "errors": [...]}).
    explicit TreeFixture(const QByteArray &json);

    bool isValid() const { return m_valid; }
    // The URL of a tree path ("" or "." for the top); each segment is encoded on its own.
    QUrl url(const QString &path = QString()) const;
    // The commands the workers ran, in order ("del a/f", "rename a -> b").
    QStringList log() const;
    // Only the log lines that begin with one of the commands.
    QStringList log(const QStringList &commands) const;
    bool exists(const QString &path) const;

private:
    QJsonObject document() const;

    QTemporaryDir m_dir;
    QString m_path;
    bool m_valid = false;
};

} // namespace TovoTest
