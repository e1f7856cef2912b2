#include "cli/Cli.h"

#include "cli/Command.h"
#include "core/NativeName.h"
#include "platform/Process.h"

#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace cdk::cli {

namespace {

struct CommandEntry
{
    const char *name;
    const char *usage;   // what follows the command's name
    const char *summary;
    QStringList valueOptions; // options that take a value
    QStringList flags;
    int minArgs;
    int maxArgs;
    int (*run)(Context &);
    const char *details;
};

const QStringList kJson{QStringLiteral("--json")};

const std::vector<CommandEntry> &Commands()
{
    static const std::vector<CommandEntry> commands{
        {"info", "", "show the catalogue file and how much it holds", {}, kJson, 0, 0, RunInfo,
         "Prints the catalogue file, the number of volumes, folders and files, and their total size.\n"},
        {"add", "PATH [--name NAME] [--md5 | --crc-only] [--thumbnails | --no-thumbnails] [--exclude MASK]...",
         "catalogue a disk or folder as a new volume", {QStringLiteral("--name"), QStringLiteral("--exclude")},
         kJson + QStringList{QStringLiteral("--md5"), QStringLiteral("--crc-only"), QStringLiteral("--thumbnails"),
                             QStringLiteral("--no-thumbnails")},
         1, 1, RunAdd,
         "Walks PATH and records every file with its folder, size and CRC32 (and MD5 with --md5) as a\n"
         "new volume. The name defaults to the disk's label for a mount point, else the folder's name.\n"
         "Whether MD5 is read by default follows the desktop program's option \"Read CRC32 and MD5\".\n"
         "Files and folders whose names match the masks of the option \"Leave out while adding\"\n"
         "([Read] Exclude in cdkorv.INI; by default .Trash;.Trash-*;lost+found;.cache;Thumbs.db;\n"
         "desktop.ini) are passed over, a folder with all that is below it. --exclude MASK, once for\n"
         "each mask, replaces those masks for this volume; --exclude '' leaves nothing out. The masks\n"
         "are stored with the volume, and its updates leave out the same.\n"
         "With --thumbnails a small thumbnail of every picture (whatever image formats this machine\n"
         "reads) and what it looks like are stored in thumbnails.db beside the catalogue, for the\n"
         "similar pictures of dupes --similar; without either option the desktop program's option\n"
         "\"Thumbnails\" ([Read] Thumbnail) decides. A file that is no picture is passed over.\n"},
        {"update", "VOLUME [PATH] [--dry-run] [--thumbnails | --no-thumbnails] [--exclude MASK]...",
         "bring a volume in line with its disk", {QStringLiteral("--exclude")},
         kJson + QStringList{QStringLiteral("--dry-run"), QStringLiteral("--thumbnails"),
                             QStringLiteral("--no-thumbnails")},
         1, 2, RunUpdate,
         "Walks the volume again where it was added, or at PATH when it is mounted elsewhere now (PATH\n"
         "must be that disk: a volume with a serial number is found by it, one without by a label that\n"
         "is its name). A file whose name, size and modification time are unchanged keeps its row,\n"
         "checksums and description without being read; changed files are read again (with MD5 when\n"
         "the volume has MD5), new files and folders added, vanished ones removed with their\n"
         "descriptions. A renamed file is one removed and one added. The volume keeps its number, name,\n"
         "description and root folder. Prints \"N added, N changed, N removed, N unchanged\"; a file\n"
         "whose time changed but whose content read the same counts as unchanged.\n"
         "Nothing is written until the whole volume was read: Ctrl+C or a failure leave the volume as it\n"
         "was. An unfinished volume (an add that was stopped) is completed.\n"
         "The masks the volume was walked with are left out again; --exclude MASK, once for each mask,\n"
         "replaces them and is stored with the volume (--exclude '' leaves nothing out).\n"
         "--dry-run changes nothing and prints each change on a line: added, changed or removed, a tab\n"
         "and the path (a folder's ends with /); with --json one object per change (change, path,\n"
         "folder). Without --dry-run, --json prints one object with the counts.\n"
         "The thumbnails of removed and changed files go; with thumbnails (as for add) the added and\n"
         "changed pictures get theirs.\n"
         "VOLUME is a volume number, or a name that only one volume has.\n"},
        {"volumes", "", "list every volume", {}, kJson, 0, 0, RunVolumes,
         "Lists every volume in number order with its files, root folder, serial and description.\n"},
        {"dupes",
         "FOLDER [--trash | --move DIR | --copy DIR] [--dry-run] [--mask MASK]"
         " [--min-match similar|crc32|md5|identical] [--include-within] [--folders] [--similar]",
         "list the files of FOLDER that are already catalogued",
         {QStringLiteral("--move"), QStringLiteral("--copy"), QStringLiteral("--mask"), QStringLiteral("--min-match")},
         kJson + QStringList{QStringLiteral("--trash"), QStringLiteral("--yes"), QStringLiteral("--dry-run"),
                             QStringLiteral("--include-within"), QStringLiteral("--folders"),
                             QStringLiteral("--similar")},
         1, 1, RunDupes,
         "Lists every file under FOLDER that has a twin (same size and CRC32) on a catalogued volume,\n"
         "mounted or not, with how strong the match is: size+crc32; md5 (the twin's stored MD5 is the\n"
         "file's); identical (the twin was there to read, byte for byte the same). A file whose MD5 or\n"
         "bytes differ from its twin's is no duplicate, and a file is never its own twin. A twin whose\n"
         "volume is mounted but whose file is gone is no copy. A file whose every twin lies inside\n"
         "FOLDER is listed as within the folder. An imported volume is never taken for mounted.\n"
         "--folders prints first, one line each, every folder below FOLDER whose every file (in its\n"
         "sub-folders too) is a duplicate: its path below FOLDER, how many files, the volume that holds\n"
         "their twins (all on one, or on one and N more volumes), its size and the weakest match of its\n"
         "files. Its files get no lines\n"
         "of their own, and an action acts on them as on the others. A folder with one missing file is\n"
         "never such a folder.\n"
         "With --trash, --move DIR or --copy DIR the action is applied to the listed files at least as\n"
         "strong as --min-match (crc32 by default), whose names match --mask, and not within the folder\n"
         "unless --include-within is given, after a confirmation on a terminal (or with --yes). A file\n"
         "that changed since the check is left alone. --trash never removes the last copy of a content:\n"
         "of files within the folder that are each other's only copies, the first by path stays.\n"
         "--dry-run prints what the action would do.\n"
         "A name already taken in DIR is never replaced without asking; without a terminal such a file\n"
         "is skipped. Ctrl+C stops after the current file. The exit status is 1 when some files could\n"
         "not be read.\n"
         "--similar also lists, after the byte matches, each picture of FOLDER that is no byte copy of\n"
         "a catalogued file but looks like a catalogued picture whose thumbnail was stored (add\n"
         "--thumbnails): resized, recompressed, slightly cropped or brightened, with the match\n"
         "\"similar (93%)\", the figure saying how alike they are. Whether a grey or colour-shifted copy\n"
         "counts follows the options \"Gray distortion\" and \"Color distortion\" ([Read] GrayDistortion,\n"
         "ColorDistortion). Such a picture is not a copy of the twin's bytes: an action takes it only\n"
         "with --min-match similar.\n"},
        {"missing", "FOLDER [--copy DIR | --move DIR] [--dry-run] [--mask MASK]",
         "list the files of FOLDER that no catalogued volume holds",
         {QStringLiteral("--move"), QStringLiteral("--copy"), QStringLiteral("--mask")},
         kJson + QStringList{QStringLiteral("--yes"), QStringLiteral("--dry-run")}, 1, 1, RunMissing,
         "Lists every file under FOLDER that is on no catalogued volume, with its size, by the rules of\n"
         "dupes (it is the same check): a file of a size no catalogued file has is missing without\n"
         "being read; one whose size matches but whose CRC32, MD5 or bytes differ is missing too. A\n"
         "file that cannot be read is named apart, neither missing nor archived, and makes the exit\n"
         "status 1.\n"
         "With --copy DIR or --move DIR the missing files whose names match --mask go under DIR, keeping\n"
         "their folders below FOLDER, after a confirmation on a terminal (or with --yes). Each copy is\n"
         "read back before it counts (and before a moved file's original goes); a name already taken\n"
         "keeps both, the new file under a numbered name. --dry-run prints what would be done. Ctrl+C\n"
         "stops after the current file. The action goes on record (cdkorv-cli history, undo). Then the\n"
         "command says how to catalogue DIR: add it as a volume, or update the volume that holds it.\n"
         "--json prints an object per file: path, size, state (missing or unreadable), crc32 when read.\n"},
        {"history", "[ACTION]", "list the trashes, moves and copies done to files", {}, kJson, 0, 1, RunHistory,
         "Lists the actions of dupes --trash, --move and --copy, the newest first: number, time, what\n"
         "was done to how many files (and bytes), from which folder and to which. Actions that were\n"
         "undone say so. With ACTION, lists that action's files in the order they were acted on: how\n"
         "the step ended (done, failed, left, or unfinished when the program was stopped during it),\n"
         "the path, the size, where the file went (for a trash, the trash's record of it), the twin it\n"
         "was matched to and, once undone, what the undo did. The catalogue keeps the newest actions\n"
         "([Other] JournalActions in cdkorv.INI, 10000 by default).\n"},
        {"undo", "[ACTION] [--yes]", "take back a trash, move or copy", {},
         kJson + QStringList{QStringLiteral("--yes")}, 0, 1, RunUndo,
         "Takes back ACTION (the newest one not undone yet by default), the last file first: trashed\n"
         "files come back from the trash to their exact path, moved files move back, and copies are\n"
         "removed, only while each is still byte for byte what was copied. Nothing is ever replaced: a\n"
         "path that is taken again is reported and left alone, and the rest goes on. A file put back\n"
         "meanwhile (by the desktop's own trash, say) is left as it is. The action stays in the history,\n"
         "marked undone. Asks first on a terminal; otherwise needs --yes. Ctrl+C stops after the file at\n"
         "hand; the undo can then be run again. The exit status is 1 when some file was left as it is.\n"},
        {"search", "TEXT [--name]", "find catalogued files", {},
         kJson + QStringList{QStringLiteral("--name")}, 1, 1, RunSearch,
         "TEXT with * or ? is a file-name pattern (*.jpg, IMG_00??.*); 8 hexadecimal digits are a CRC32\n"
         "and 32 an MD5 digest; anything else is the beginning of a file name, in any letter case.\n"
         "--name takes hexadecimal TEXT as the beginning of a name too.\n"},
        {"export", "VOLUME FILE [--yes]", "write a volume to a CSV file", {}, kJson + QStringList{QStringLiteral("--yes")}, 2,
         2, RunExport,
         "VOLUME is a volume number, or a name that only one volume has. Lines are\n"
         "name,size,CRC32,folder,MD5 with CR LF line ends; a name or folder that holds a comma, a\n"
         "line break or a double quote is quoted where it must be. FILE - writes to standard output.\n"
         "An existing FILE is replaced only after a confirmation on a terminal (or with --yes), and\n"
         "only once the new file is complete; the catalogue and anything but a regular file are\n"
         "never written over.\n"},
        {"import", "FILE [--separator C]", "read a CSV file as a new volume", {QStringLiteral("--separator")}, kJson,
         1, 1, RunImport,
         "The separator (, or ;) is found from the first line; where it cannot be, give it with\n"
         "--separator.\n"},
        {"delete-volume", "VOLUME", "delete a volume with its folders and files", {},
         kJson + QStringList{QStringLiteral("--yes")}, 1, 1, RunDeleteVolume,
         "VOLUME is a volume number, or a name that only one volume has. Asks first on a terminal;\n"
         "otherwise needs --yes.\n"},
        {"verify", "VOLUME [PATH]", "read a disk and compare it with what was recorded", {}, kJson, 1, 2, RunVerify,
         "Reads every file of the volume where it was added, or at PATH when it is mounted elsewhere,\n"
         "and compares it with the recorded size, modification time, CRC32 and MD5 (where recorded).\n"
         "A volume read from a disk is verified only on the disk with its serial. Lists each file that\n"
         "is not as recorded, with what was found:\n"
         "  decayed     same size and time, other content: the disk lost what was written to it (also\n"
         "              when no time was recorded, as by older versions, and the size is the same)\n"
         "  changed     other size or time, and other content: changed on purpose\n"
         "  missing     recorded, not on the disk\n"
         "  unreadable  on the disk, but could not be read\n"
         "  new         on the disk, not recorded\n"
         "  unchecked   as recorded, but the record has no checksum (it could not be read when added)\n"
         "Only the volume's last verification (when, and the counts) is stored; an interrupted one\n"
         "stores nothing. --json prints an object per file (record \"file\": finding, path, size on the\n"
         "disk, file_number, recorded_size and recorded_time_known where they apply, reason) and one\n"
         "summary (record \"summary\": the counts). The exit status is 1 when a file decayed or could not\n"
         "be read.\n"},
        {"report", "single-copy [VOLUME] | contained", "what the catalogue holds only once", {}, kJson, 1, 2,
         RunReport,
         "single-copy lists the files that no other volume holds, biggest first (of VOLUME, or of\n"
         "every volume), with each volume's totals on standard error. contained lists each volume whose\n"
         "every file is on some other volume, and which volumes hold them. Files are copies when their\n"
         "sizes and CRC32 are equal, and their MD5 where both have one; a copy on the same volume does\n"
         "not count, and a file that could not be read is nobody's copy. Only the catalogue is read.\n"
         "--json prints an object per file (record \"file\") and per volume (record \"volume\") for\n"
         "single-copy, and an object per volume for contained.\n"},
        {"check", "[--repair]", "look for damage in the catalogue", {},
         kJson + QStringList{QStringLiteral("--repair")}, 0, 0, RunCheck,
         "Runs SQLite's integrity check over the catalogue file, then compares each volume's and\n"
         "folder's stored file count with its files. Damage in indexes can be mended by making them\n"
         "anew from the rows: --repair does so at once; on a terminal the command asks first.\n"
         "The exit status is 0 when the catalogue is whole (or was mended), 1 when damage remains.\n"},
        {"clear", "", "empty the whole catalogue", {}, kJson + QStringList{QStringLiteral("--yes")}, 0, 0, RunClear,
         "Deletes every volume, folder, file and description. Asks first on a terminal; otherwise\n"
         "needs --yes.\n"},
    };
    return commands;
}

QString ToolHelp()
{
    QString text = QStringLiteral("Usage: cdkorv-cli [--db DIR] COMMAND [ARGS] [--json]\n\n"
                                  "Keeps a catalogue of disks and folders and finds the files you already have.\n\n"
                                  "Commands:\n");
    for (const CommandEntry &entry : Commands())
        text += QStringLiteral("  %1 %2\n").arg(QLatin1String(entry.name), -14).arg(QLatin1String(entry.summary));
    text += QStringLiteral(
        "\nOptions:\n"
        "  --db DIR   the catalogue folder (default: the desktop program's, set in cdkorv.INI)\n"
        "  --json     print results as one JSON array of objects\n"
        "  --yes      do what a command would ask about first\n"
        "  --help     this text; COMMAND --help for one command\n"
        "  --version  the tool's version\n\n"
        "Exit status: 0 done, 1 failed, 2 usage error.\n");
    return text;
}

QString CommandHelp(const CommandEntry &entry)
{
    return QStringLiteral("Usage: cdkorv-cli [--db DIR] %1 %2\n\n%3\n%4")
        .arg(QLatin1String(entry.name), QLatin1String(entry.usage), QLatin1String(entry.summary),
             QLatin1String(entry.details));
}

const CommandEntry *FindCommand(const QString &name)
{
    for (const CommandEntry &entry : Commands()) {
        if (name == QLatin1String(entry.name))
            return &entry;
    }
    return nullptr;
}

} // namespace

std::optional<QString> ReadLine(std::FILE *from)
{
    // The C library's stream, not std::cin: the C++ streams would be set up at every start of the
    // tool, for the rare command that asks a question.
    std::string line;
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, from)) {
        line += chunk;
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            return QString::fromStdString(line);
        }
    }
    // The last line may end without a line break; nothing at all is the end of the input.
    if (line.empty())
        return std::nullopt;
    return QString::fromStdString(line);
}

Streams Streams::standard()
{
    Streams s;
    // File names go out with their own bytes, also those that are not UTF-8, so that a script can
    // hand a printed path back to the system; a terminal shows its own replacement for them.
    // Results are not flushed line by line: a search that prints a million names would make a million
    // system calls. The C library flushes a terminal at each line anyway; a pipe or file is flushed
    // when full, before a question is read and at the end (main checks that last write).
    s.out = [](const QString &text) {
        const QByteArray bytes = ToNativeName(text);
        std::fwrite(bytes.constData(), 1, bytes.size(), stdout);
    };
    s.outBytes = [](QByteArrayView bytes) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != std::size_t(bytes.size()) || std::fflush(stdout) != 0)
            throw IoError(QStringLiteral("Cannot write to standard output: %1")
                              .arg(QString::fromLocal8Bit(std::strerror(errno))));
    };
    s.err = [](const QString &text) {
        const QByteArray bytes = ToNativeName(text);
        std::fwrite(bytes.constData(), 1, bytes.size(), stderr);
        std::fflush(stderr);
    };
    s.readLine = []() -> std::optional<QString> {
        std::fflush(stdout);
        return ReadLine(stdin);
    };
    s.stdinIsTerminal = platform::IsTerminal(platform::StandardStream::Input);
    s.stderrIsTerminal = platform::IsTerminal(platform::StandardStream::Error);
    return s;
}

int Run(const QStringList &args, Streams &io, const std::function<void()> &beforeCommand)
{
    Context context{io, {}, {}, {}, false, false, {}};
    const CommandEntry *entry = nullptr;
    try {
        bool help = false;
        QStringList rest;
        for (qsizetype i = 0; i < args.size(); ++i) {
            const QString &arg = args[i];
            if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
                help = true;
            } else if (arg == QLatin1String("--version") && !entry) {
                io.out(QStringLiteral("cdkorv-cli %1\n").arg(QLatin1String(CDK_VERSION)));
                return 0;
            } else if (arg == QLatin1String("--db")) {
                // An empty folder name would quietly mean the current folder.
                if (++i == args.size() || args[i].isEmpty())
                    throw UsageError(QStringLiteral("--db needs a folder"));
                context.databaseOption = args[i];
            } else if (!entry && !arg.startsWith(QLatin1Char('-'))) {
                entry = FindCommand(arg);
                if (!entry)
                    throw UsageError(QStringLiteral("unknown command '%1'").arg(arg));
                context.command = arg;
            } else {
                rest << arg;
            }
        }
        if (!entry) {
            if (help) {
                io.out(ToolHelp());
                return 0;
            }
            throw UsageError(rest.isEmpty() ? QStringLiteral("no command given")
                                            : QStringLiteral("unknown option '%1'").arg(rest.first()));
        }
        if (help) {
            io.out(CommandHelp(*entry));
            return 0;
        }
        for (qsizetype i = 0; i < rest.size(); ++i) {
            const QString &arg = rest[i];
            if (arg == QLatin1String("--")) {
                context.args << rest.mid(i + 1);
                break;
            }
            if (arg.startsWith(QLatin1String("--"))) {
                if (entry->valueOptions.contains(arg)) {
                    if (++i == rest.size())
                        throw UsageError(QStringLiteral("%1 needs a value").arg(arg));
                    context.options.insert(arg, rest[i]);
                } else if (entry->flags.contains(arg)) {
                    context.options.insert(arg, QString());
                } else {
                    throw UsageError(QStringLiteral("unknown option '%1'").arg(arg));
                }
            } else {
                context.args << arg;
            }
        }
        context.json = context.has("--json");
        context.yes = context.has("--yes");
        if (context.args.size() < entry->minArgs)
            throw UsageError(QStringLiteral("missing argument: %1").arg(QLatin1String(entry->usage)));
        if (context.args.size() > entry->maxArgs)
            throw UsageError(QStringLiteral("too many arguments: %1")
                                 .arg(context.args.mid(entry->maxArgs).join(QLatin1Char(' '))));
        if (beforeCommand)
            beforeCommand();
        return entry->run(context);
    } catch (const UsageError &e) {
        io.err(QStringLiteral("cdkorv-cli: %1\nTry 'cdkorv-cli %2--help'.\n")
                   .arg(e.message(), entry ? context.command + QLatin1Char(' ') : QString()));
        return 2;
    } catch (const Error &e) {
        io.err(QStringLiteral("cdkorv-cli: %1: %2\n").arg(context.command, e.message()));
        return 1;
    } catch (const std::exception &e) {
        io.err(QStringLiteral("cdkorv-cli: %1: %2\n").arg(context.command, QString::fromLocal8Bit(e.what())));
        return 1;
    }
}

} // namespace cdk::cli
