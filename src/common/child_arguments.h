#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <vector>

// A program's path and arguments as exec takes them: encoded once, before
// the child exists, and held while it starts.
class ChildArguments
{
public:
    ChildArguments(const QString& program, const QStringList& arguments)
    {
        words.push_back(QFile::encodeName(program));
        for (const QString& argument : arguments)
            words.push_back(argument.toLocal8Bit());
        for (QByteArray& word : words)
            pointers.push_back(word.data());
        pointers.push_back(nullptr);
    }
    ChildArguments(const ChildArguments&) = delete;
    ChildArguments& operator=(const ChildArguments&) = delete;

    const char* path() const { return pointers.front(); }
    char* const* argv() const { return pointers.data(); }

private:
    std::vector<QByteArray> words;
    std::vector<char*> pointers;
};
