/*
 * Describes every command of the tool in one static table and builds the tool's help, each
 * command's help and the version text from it. FindCommand looks a command up by name in that
 * table. ReadCommandLine makes a first pass over the arguments, without the program name: it notes
 * where --db's folder is and which entry names the command, and it records every other argument
 * after the command only as an index into the given span. It also settles the outcome: version,
 * tool help, a command's help, running the command, or one of four errors that point at the
 * offending argument where there is one. Pointers it returns refer to the static table and stay
 * valid for the whole run.
 */
#include "cli/CommandLine.h"

#include <algorithm>

namespace cdk::cli {

namespace {

// The order of the entries is the order ToolHelp lists them in. Each entry holds the name, the
// usage text, a one-line summary, two option lists, two numbers and the long help text. In "add"
// the first list is {--name, --exclude}, which the usage shows taking a value, and the second is
// {--md5, --crc-only, --thumbnails, --no-thumbnails}, shown as bare flags. Its numbers 1, 1 match
// its single PATH; "update" has 1, 2 for VOLUME [PATH], and "history" has 0, 1 for [ACTION]. --db,
// --json and --help appear in no entry's lists.
const CommandSpec kCommands[] = {
    {"info",
     "",
     "show the catalogue file and how much it holds",
     {},
     {},
     0,
     0,
     "Prints the catalogue file, the number of volumes, folders and files, and their total size.\n"},
    {"add",
     "PATH [--name NAME] [--md5 | --crc-only] [--thumbnails | --no-thumbnails] [--exclude MASK]...",
     "catalogue a disk or folder as a new volume",
     {"--name", "--exclude"},
     {"--md5", "--crc-only", "--thumbnails", "--no-thumbnails"},
     1,
     1,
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
    {"update",
     "VOLUME [PATH] [--dry-run] [--thumbnails | --no-thumbnails] [--exclude MASK]...",
     "bring a volume in line with its disk",
     {"--exclude"},
     {"--dry-run", "--thumbnails", "--no-thumbnails"},
     1,
     2,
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
    {"volumes",
     "",
     "list every volume",
     {},
     {},
     0,
     0,
     "Lists every volume in number order with its files, root folder, serial and description.\n"},
    {"dupes",
     "FOLDER [--trash | --move DIR | --copy DIR] [--dry-run] [--mask MASK]"
     " [--min-match similar|crc32|md5|identical] [--include-within] [--folders] [--similar]",
     "list the files of FOLDER that are already catalogued",
     {"--move", "--copy", "--mask", "--min-match"},
     {"--trash", "--yes", "--dry-run", "--include-within", "--folders", "--similar"},
     1,
     1,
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
    {"missing",
     "FOLDER [--copy DIR | --move DIR] [--dry-run] [--mask MASK]",
     "list the files of FOLDER that no catalogued volume holds",
     {"--move", "--copy", "--mask"},
     {"--yes", "--dry-run"},
     1,
     1,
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
    {"history",
     "[ACTION]",
     "list the trashes, moves and copies done to files",
     {},
     {},
     0,
     1,
     "Lists the actions of dupes --trash, --move and --copy, the newest first: number, time, what\n"
     "was done to how many files (and bytes), from which folder and to which. Actions that were\n"
     "undone say so. With ACTION, lists that action's files in the order they were acted on: how\n"
     "the step ended (done, failed, left, or unfinished when the program was stopped during it),\n"
     "the path, the size, where the file went (for a trash, the trash's record of it), the twin it\n"
     "was matched to and, once undone, what the undo did. The catalogue keeps the newest actions\n"
     "([Other] JournalActions in cdkorv.INI, 10000 by default).\n"},
    {"undo",
     "[ACTION] [--yes]",
     "take back a trash, move or copy",
     {},
     {"--yes"},
     0,
     1,
     "Takes back ACTION (the newest one not undone yet by default), the last file first: trashed\n"
     "files come back from the trash to their exact path, moved files move back, and copies are\n"
     "removed, only while each is still byte for byte what was copied. Nothing is ever replaced: a\n"
     "path that is taken again is reported and left alone, and the rest goes on. A file put back\n"
     "meanwhile (by the desktop's own trash, say) is left as it is. The action stays in the history,\n"
     "marked undone. Asks first on a terminal; otherwise needs --yes. Ctrl+C stops after the file at\n"
     "hand; the undo can then be run again. The exit status is 1 when some file was left as it is.\n"},
    {"search",
     "TEXT [--name]",
     "find catalogued files",
     {},
     {"--name"},
     1,
     1,
     "TEXT with * or ? is a file-name pattern (*.jpg, IMG_00??.*); 8 hexadecimal digits are a CRC32\n"
     "and 32 an MD5 digest; anything else is the beginning of a file name, in any letter case.\n"
     "--name takes hexadecimal TEXT as the beginning of a name too.\n"},
    {"export",
     "VOLUME FILE [--yes]",
     "write a volume to a CSV file",
     {},
     {"--yes"},
     2,
     2,
     "VOLUME is a volume number, or a name that only one volume has. Lines are\n"
     "name,size,CRC32,folder,MD5 with CR LF line ends; a name or folder that holds a comma, a\n"
     "line break or a double quote is quoted where it must be. FILE - writes to standard output.\n"
     "An existing FILE is replaced only after a confirmation on a terminal (or with --yes), and\n"
     "only once the new file is complete; the catalogue and anything but a regular file are\n"
     "never written over.\n"},
    {"import",
     "FILE [--separator C]",
     "read a CSV file as a new volume",
     {"--separator"},
     {},
     1,
     1,
     "The separator (, or ;) is found from the first line; where it cannot be, give it with\n"
     "--separator.\n"},
    {"delete-volume",
     "VOLUME",
     "delete a volume with its folders and files",
     {},
     {"--yes"},
     1,
     1,
     "VOLUME is a volume number, or a name that only one volume has. Asks first on a terminal;\n"
     "otherwise needs --yes.\n"},
    {"verify",
     "VOLUME [PATH]",
     "read a disk and compare it with what was recorded",
     {},
     {},
     1,
     2,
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
    {"report",
     "single-copy [VOLUME] | contained",
     "what the catalogue holds only once",
     {},
     {},
     1,
     2,
     "single-copy lists the files that no other volume holds, biggest first (of VOLUME, or of\n"
     "every volume), with each volume's totals on standard error. contained lists each volume whose\n"
     "every file is on some other volume, and which volumes hold them. Files are copies when their\n"
     "sizes and CRC32 are equal, and their MD5 where both have one; a copy on the same volume does\n"
     "not count, and a file that could not be read is nobody's copy. Only the catalogue is read.\n"
     "--json prints an object per file (record \"file\") and per volume (record \"volume\") for\n"
     "single-copy, and an object per volume for contained.\n"},
    {"check",
     "[--repair]",
     "look for damage in the catalogue",
     {},
     {"--repair"},
     0,
     0,
     "Runs SQLite's integrity check over the catalogue file, then compares each volume's and\n"
     "folder's stored file count with its files. Damage in indexes can be mended by making them\n"
     "anew from the rows: --repair does so at once; on a terminal the command asks first.\n"
     "The exit status is 0 when the catalogue is whole (or was mended), 1 when damage remains.\n"},
    {"clear",
     "",
     "empty the whole catalogue",
     {},
     {"--yes"},
     0,
     0,
     "Deletes every volume, folder, file and description. Asks first on a terminal; otherwise\n"
     "needs --yes.\n"},
};

} // namespace

std::span<const CommandSpec> Commands()
{
    // A view over the static table; it never changes, so the view stays valid for the program's
    // lifetime.
    return kCommands;
}

const CommandSpec *FindCommand(std::string_view name)
{
    // A linear search with an exact, case-sensitive comparison: "Add" or "ad" finds nothing, and
    // so does an empty name.
    const auto found = std::find_if(std::begin(kCommands), std::end(kCommands),
                                    [name](const CommandSpec &command) { return command.name == name; });
    // The pointer refers into the static table, so a caller may keep it as long as it likes; a
    // miss gives nullptr.
    return found == std::end(kCommands) ? nullptr : found;
}

std::string VersionText()
{
    // CDK_VERSION must be a string literal, since it is joined to the text around it at compile
    // time; the result ends with a line break, ready to print.
    return "cdkorv-cli " CDK_VERSION "\n";
}

std::string ToolHelp()
{
    // Built as std::string from UTF-8 literals; the command lines and the option list follow this
    // heading.
    std::string text = "Usage: cdkorv-cli [--db DIR] COMMAND [ARGS] [--json]\n\n"
                       "Keeps a catalogue of disks and folders and finds the files you already have.\n\n"
                       "Commands:\n";
    // Walks the whole table, so a new entry shows up in the tool's help without further changes.
    for (const CommandSpec &command : kCommands) {
        std::string name(command.name);
        // Pads the name to at least 14 characters and never cuts it: "info" gets ten spaces, and
        // "delete-volume", 13 characters, gets one. With the two leading spaces and the one after
        // the name, every summary starts after 17 characters; a name longer than 14 would push its
        // own summary to the right.
        name.resize(std::max<std::size_t>(name.size(), 14), ' ');
        text.append("  ").append(name).append(" ").append(command.summary).append("\n");
    }
    // These options are handled here, outside the command table, so they are listed apart from the
    // commands.
    text += "\nOptions:\n"
            "  --db DIR   the catalogue folder (default: the desktop program's, set in cdkorv.INI)\n"
            "  --json     print results as one JSON array of objects\n"
            "  --yes      do what a command would ask about first\n"
            "  --help     this text; COMMAND --help for one command\n"
            "  --version  the tool's version\n\n"
            "Exit status: 0 done, 1 failed, 2 usage error.\n";
    return text;
}

std::string CommandHelp(const CommandSpec &command)
{
    // The global --db is shown before the command name, where ReadCommandLine accepts it, though
    // it is taken after the command too.
    std::string text = "Usage: cdkorv-cli [--db DIR] ";
    // A command without arguments, like "info", has an empty usage, which leaves a trailing space
    // after its name.
    text.append(command.name).append(" ").append(command.usage).append("\n\n");
    // The long help texts in the table end with a line break themselves, so none is added after
    // them.
    text.append(command.summary).append("\n").append(command.details);
    return text;
}

CommandLine ReadCommandLine(std::span<const std::string_view> args)
{
    CommandLine line;
    bool help = false;
    const auto count = std::ptrdiff_t(args.size());
    // A signed index so that the ++i for --db's folder can be compared against count without an
    // unsigned wrap-around. Every recorded position (databaseAt, problemAt, rest) is an index into
    // args. For example {"--db", "/x", "add", "/mnt", "--name", "Disk"} gives databaseAt 1, the
    // "add" entry, and rest {3, 4, 5}.
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        const std::string_view arg = args[std::size_t(i)];
        // Help is only noted and the scan goes on, so the rest of the line is still checked:
        // "--help bogus" reports the unknown command, not the help.
        if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--version" && !line.command) {
            line.outcome = CommandLine::Outcome::Version;
            return line;
        } else if (arg == "--db") {
            // An empty folder name would quietly mean the current folder.
            if (++i == count || args[std::size_t(i)].empty()) {
                line.outcome = CommandLine::Outcome::DatabaseNeedsFolder;
                return line;
            }
            // Only the index of the folder is kept; a second --db replaces the first, so the last
            // one counts.
            line.databaseAt = i;
        } else if (!line.command && !arg.starts_with('-')) {
            line.command = FindCommand(arg);
            // An unknown name ends the scan at once, with problemAt pointing at it, so nothing
            // after it is looked at.
            if (!line.command) {
                line.outcome = CommandLine::Outcome::UnknownCommand;
                line.problemAt = i;
                return line;
            }
        } else {
            // Holds everything not handled above, in order: options given before the command (such
            // as --json), the command's positional arguments, and option values. Nothing here
            // checks them against the command's lists.
            line.rest.push_back(i);
        }
    }
    // Without a command, help wins; an empty rest means nothing was asked for at all, as with no
    // arguments or only "--db DIR".
    if (!line.command) {
        if (help) {
            line.outcome = CommandLine::Outcome::ToolHelp;
        } else if (line.rest.empty()) {
            line.outcome = CommandLine::Outcome::NoCommand;
        } else {
            line.outcome = CommandLine::Outcome::UnknownOption;
            // Here rest holds only dash arguments, such as "--json" given alone, and the first one
            // is reported.
            line.problemAt = line.rest.front();
        }
        return line;
    }
    // A command with --help anywhere on the line gives that command's help instead of running it:
    // "add --help" and "--help add" alike.
    line.outcome = help ? CommandLine::Outcome::CommandHelp : CommandLine::Outcome::RunCommand;
    return line;
}

} // namespace cdk::cli
