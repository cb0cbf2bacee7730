#include "Units/engine/selfupdate/SelfTrial.h"

#include "Platform/Exception.h"
#include "Platform/Files.h"
#include "Platform/ResourceArchive.h"
#include "Units/engine/selfupdate/RefusedSelf.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A name the script may move or remove: one file of the installation folder itself.
bool PlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool HexDigest(const std::string& text)
{
    if (text.size() != 32)
        return false;
    for (const char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// The folder, opened without following a link in its place; -1 when it cannot be.
class OpenFolder {
public:
    explicit OpenFolder(const std::string& path) : FFd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~OpenFolder()
    {
        if (FFd >= 0)
            close(FFd);
    }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    int Fd() const { return FFd; }

private:
    const int FFd;
};

std::optional<std::string> ReadSmallFile(int folder, const char* name)
{
    const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while (text.size() < 16384 && (n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(fd);
    if (n < 0)
        return std::nullopt;
    return text;
}

void RemoveFile(int folder, const std::string& name)
{
    struct stat st {};
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        unlinkat(folder, name.c_str(), 0);
}

void RemoveTrialFiles(int folder)
{
    RemoveFile(folder, SelfTrialMarkName);
    RemoveFile(folder, SelfTrialJournalName);
}

// Whether the journal's script still runs: the process of that number is the shell
// running this installation's script (after a restart the number may be another's).
bool WatcherAlive(const SelfTrialJournal& journal, const std::string& folder)
{
    if (journal.watcher <= 0)
        return false;
    const OpenFolder process("/proc/" + std::to_string(journal.watcher));
    if (process.Fd() < 0)
        return false;
    // Read as a file may be read while its process ends: a failed read is an ended process.
    const std::string cmdline = ReadSmallFile(process.Fd(), "cmdline").value_or(std::string());
    const std::string script = folder + "update.bat";
    return cmdline.find(std::string("\0", 1) + script + std::string("\0", 1)) != std::string::npos;
}

// The switch done by the copy on trial itself: it takes its final name, the old one goes.
void FinishSwitch(int folder, const SelfTrialJournal& journal)
{
    if (journal.trial != journal.final)
        renameat(folder, journal.trial.c_str(), folder, journal.final.c_str());
    if (journal.previous != journal.final)
        RemoveFile(folder, journal.previous);
    RemoveTrialFiles(folder);
}

std::string OwnFolder()
{
    return ExtractFilePath(ExeName());
}

} // namespace

std::optional<SelfTrialJournal> ReadSelfTrialJournal(const std::string& folder)
{
    const OpenFolder dir(folder);
    if (dir.Fd() < 0)
        return std::nullopt;
    const std::optional<std::string> text = ReadSmallFile(dir.Fd(), SelfTrialJournalName);
    if (!text)
        return std::nullopt;
    SelfTrialJournal journal;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "trial")
            journal.trial = value;
        else if (key == "final")
            journal.final = value;
        else if (key == "previous")
            journal.previous = value;
        else if (key == "digest")
            journal.digest = value;
        else if (key == "watcher")
            journal.watcher = std::atol(value.c_str());
        else if (key == "state")
            journal.state = value;
    }
    // Only what the script writes: the copy on trial is the old name + ".new" or the new
    // name, never the updater it replaces.
    const bool names = PlainName(journal.trial) && PlainName(journal.final) && PlainName(journal.previous) &&
                       journal.trial != journal.previous &&
                       (journal.trial == journal.final || journal.trial == journal.final + ".new");
    const bool state = journal.state == "trial" || journal.state == "healthy" || journal.state == "failed";
    if (!names || !state || !HexDigest(journal.digest))
        return std::nullopt;
    return journal;
}

bool SettleSelfTrial()
{
    const std::string folder = OwnFolder();
    const OpenFolder dir(folder);
    if (dir.Fd() < 0 || faccessat(dir.Fd(), SelfTrialJournalName, F_OK, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    std::optional<SelfTrialJournal> journal = ReadSelfTrialJournal(folder);
    // The copy on trial has ended (this process holds the folder's lock): its watcher
    // decides within a moment. Started in that moment, this updater waits for it.
    for (int i = 0; i < 200 && journal && journal->state != "failed" && WatcherAlive(*journal, folder) &&
                    ExtractFileName(ExeName()) != journal->trial;
         ++i) {
        usleep(50000);
        journal = ReadSelfTrialJournal(folder);
    }
    if (faccessat(dir.Fd(), SelfTrialJournalName, F_OK, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!journal) {
        // Not a switch the script wrote: there is nothing to finish or undo.
        RemoveTrialFiles(dir.Fd());
        return false;
    }
    const std::string self = ExtractFileName(ExeName());
    if (self == journal->trial && journal->state != "failed")
        return false;
    // A failed trial is the watcher's last word: it has stopped the copy and only tidies
    // up. Anything else it still finishes itself.
    if (journal->state != "failed" && WatcherAlive(*journal, folder))
        return false;
    if (journal->state == "failed") {
        try {
            RecordRefusedSelf(folder, journal->digest);
        } catch (const Exception&) {
            // The journal keeps refusing the digest (IsRefusedSelf) until it can be recorded.
            if (self != journal->trial)
                RemoveFile(dir.Fd(), journal->trial);
            return true;
        }
    }
    if (self != journal->trial)
        RemoveFile(dir.Fd(), journal->trial);
    RemoveTrialFiles(dir.Fd());
    return journal->state == "failed";
}

void MarkSelfTrialHealthy()
{
    const std::string folder = OwnFolder();
    const OpenFolder dir(folder);
    if (dir.Fd() < 0 || faccessat(dir.Fd(), SelfTrialJournalName, F_OK, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    const std::optional<SelfTrialJournal> journal = ReadSelfTrialJournal(folder);
    if (!journal || journal->state != "trial" || ExtractFileName(ExeName()) != journal->trial)
        return;
    const int fd = openat(dir.Fd(), SelfTrialMarkName, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        close(fd);
    if (!WatcherAlive(*journal, folder))
        FinishSwitch(dir.Fd(), *journal);
}

std::string FinalExeName()
{
    const std::string exe = ExeName();
    const std::string folder = ExtractFilePath(exe);
    const std::optional<SelfTrialJournal> journal = ReadSelfTrialJournal(folder);
    if (journal && journal->state == "trial" && ExtractFileName(exe) == journal->trial)
        return folder + journal->final;
    return exe;
}
