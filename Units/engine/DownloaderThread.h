#pragma once
// One update run: fetches the manifest, verifies the installation, downloads what is
// missing or differs and hands every view change to the window thread.
#include "Platform/Thread.h"
#include "Units/engine/DownloadDecoder.h"
#include "Units/engine/FileRecord.h"
#include "Units/engine/UpdateView.h"

#include <curl/curl.h>
#include <pugixml.hpp>

#include <cstdint>
#include <string>
#include <vector>

// Offsets of the language strings from a language's base.
enum LanguageString : int32_t {
    MsgFonts = 0,
    MsgCheckingWait = 1,
    MsgChecking = 2,
    MsgCouldNotUpdate = 3,
    MsgDownloading = 4,
    MsgExtracting = 5,
    MsgMayStart = 6,
    MsgUpToDate = 7,
    MsgDownloadingList = 8,
    MsgUpdateFailed = 9,
    MsgLoading = 10,
};

enum EntrySet : int32_t {
    CriticalEntries = 0,
    OtherEntries = 1,
};

// An entry above this size is fetched by a request of its own.
constexpr int64_t LargeFileSize = 10485760;

struct DownloadSettings {
    String address; // base address of the update server; ends with "/"
    String gameExecutable;
    bool backup = false;
    bool fullCheck = false;
    int32_t entrySet = CriticalEntries;
    LabelView* statusLabel = nullptr; // its Tag is the status id
    LabelView* downloadLabel = nullptr;
    LabelView* speedLabel = nullptr;
    ProgressBarView* fileBar = nullptr;
    ProgressBarView* totalBar = nullptr;
    ButtonView* startButton = nullptr;
    ButtonView* fullCheckButton = nullptr;
    ButtonView* softCheckButton = nullptr;
    std::vector<String> strings; // the current language; entry i is string i
    bool skipPeerVerification = false;
    bool skipHostVerification = false;
    // The raw Ed25519 release key the list must be signed with; empty: lists are not checked.
    std::string trustedKey;
};

// A value waiting for the window thread, with its changed flag.
template <class T>
struct PendingValue {
    T value{};
    bool changed = false;
    void Set(T newValue)
    {
        value = std::move(newValue);
        changed = true;
    }
    // Hands a flagged value to apply (when there is a view to take it) and clears the flag.
    template <class Apply>
    void Take(bool viewPresent, Apply apply)
    {
        if (changed && viewPresent)
            apply(value);
        changed = false;
    }
};

// Changes of the views collected by the run and applied at once on the window thread.
struct ViewChanges {
    PendingValue<int64_t> filePosition;
    PendingValue<int64_t> fileMax;
    PendingValue<int64_t> totalPosition;
    PendingValue<int64_t> totalMax;
    PendingValue<int32_t> statusId;
    PendingValue<String> statusText;
    PendingValue<String> downloadText;
    PendingValue<String> speedText;
};

// The process-wide transfer handle: only one run exists at a time.
extern CURL* TransferHandle;

class TDownloaderThread : public TThread {
public:
    // Created suspended; Start() runs it. Ends the process with exit code 1 after a
    // message when settings.address does not end with "/".
    TDownloaderThread(const DownloadSettings& settings, TaskbarProgress* const* taskbar, int64_t* storedTime);
    ~TDownloaderThread() override;

    // Hands viewChanges to the window thread and waits until ApplyViewChanges has run there.
    void Publish();
    // Window thread: applies the flagged values in field order and clears their flags.
    void ApplyViewChanges();
    // Hands ApplyButtonState to the window thread and waits.
    void PublishButtonState();
    // Window thread: the three buttons' enabled state becomes buttonsEnabled.
    void ApplyButtonState();
    // Shows or hides the amount and speed labels (on the window thread; waits).
    void ShowDetails(bool visible);
    // The taskbar progress state, when the window has a taskbar interface (waits).
    void SetTaskbarState(TaskbarProgressState state);
    // statusId = id and statusText = string id of the run's strings; not yet published.
    void SetStatus(int32_t id);
    // String id of the run's language; empty when the list has none.
    String Str(int32_t id) const;

    const DownloadSettings settings;
    int64_t* const storedTime;
    TaskbarProgress* const* const taskbar;
    bool buttonsEnabled = false;

    // Transfer state, read and written by the steps of the run.
    std::vector<File>::iterator currentFile{};
    std::string requestUrl;
    std::string manifestBody;
    int64_t receivedBytes = 0;
    int64_t totalBytes = 0;
    int64_t sampleBytes = 0;
    int64_t sampleTime = 0;
    int64_t counterFrequency = 0;
    // The output file of the entry being received, with its bzip2 stream and MD5 context.
    DownloadDecoder outputFile;
    int decodeStatus = 0;
    bool digestMismatch = false;
    ViewChanges viewChanges;

protected:
    void Execute() override;

private:
    void Run();
    void FinalViewUpdate();
};

// The steps of a run that install files. Each runs on the run's thread.

// The transfer phase over a download list closed by the end marker (or empty). Sets the
// final status (MsgUpToDate, MsgMayStart or MsgCouldNotUpdate) and publishes it; true
// when every request completed.
bool DownloadFiles(TDownloaderThread& run, std::vector<File>& list);

enum class SelfCheck {
    UpToDate,   // the updater matches the self entry (or the entry is unusable): go on
    Failed,     // the self-update failed; its status is published: go to the final step
    HandedOver, // the self-update script runs and the application was asked to end:
                // the run returns at once, without the final step
};
// Compares the running updater with the manifest's "self" element and replaces it when
// they differ.
SelfCheck CheckSelfUpdate(TDownloaderThread& run, const pugi::xml_node& self);

// The checks of a run that trusts a release key; without one they accept every list. A
// refused list is told in a box (caption "Error") and ends with status MsgCouldNotUpdate,
// published; the run then goes to its final step, having written and removed nothing.
// Before parsing: keeps only the bytes of manifestBody that its signature covers.
bool AcceptListSignature(TDownloaderThread& run);
// After the release element is read: refuses a list older than the recorded release, or expired.
bool AcceptReleaseTime(TDownloaderThread& run, const pugi::xml_node& release, int64_t manifestTime);

// Empties the installation's "backup" folder; failures are not reported.
void ClearBackupFolder();

// Writes the manifest time to data.dat and copies it into *run.storedTime. Throws
// Exception when data.dat cannot be written.
void RecordManifestTime(TDownloaderThread& run, int64_t time);
