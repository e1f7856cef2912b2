// The answer to a question, as the tool reads it from its standard input.
#include "cli/Cli.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Deleter for the unique_ptr below, so each case's temporary file is closed when the case ends,
// also when an ASSERT leaves the loop early.
struct Closer
{
    void operator()(std::FILE *file) const { std::fclose(file); }
};

} // namespace

// Each case's input goes through a real FILE, which is how ReadLine is handed standard input.
TEST(ReadLine, GivesEachLineWithoutItsBreakAndNothingOnceTheInputHasEnded)
{
    // The case using this line calls it longer than one read, so ReadLine has to join the pieces
    // of one line before it returns it.
    const QString longLine = QString(700, u'y');
    const struct
    {
        const char *name;
        QByteArray input;
        QStringList lines; // what successive reads give before the input has ended
    } cases[] = {
        {"an answer", "y\n", {u"y"_s}},
        {"the last line without a break", "yes", {u"yes"_s}},
        {"an empty line", "\n", {u""_s}},
        {"two lines, one at a time", "n\nyes\n", {u"n"_s, u"yes"_s}},
        {"a line longer than one read", longLine.toUtf8() + "\nnext\n", {longLine, u"next"_s}},
        {"text that is not ASCII", "ja, gewiß\n", {u"ja, gewiß"_s}},
        {"nothing at all", "", {}},
    };
    // Each case writes its bytes to a fresh temporary file and rewinds it so reading starts at the
    // first byte; e.g. "n\nyes\n" must give "n", then "yes", then no value.
    for (const auto &c : cases) {
        const std::unique_ptr<std::FILE, Closer> input(std::tmpfile());
        ASSERT_TRUE(input) << c.name;
        std::fwrite(c.input.constData(), 1, std::size_t(c.input.size()), input.get());
        std::rewind(input.get());
        QStringList read;
        // The loop ends only on an empty optional, so an empty line (an optional holding an empty
        // QString) must be given and not end the reads.
        for (std::optional<QString> line; (line = cdk::cli::ReadLine(input.get()));)
            read << *line;
        EXPECT_EQ(read, c.lines) << c.name;
    }
}
