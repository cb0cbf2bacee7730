/*
 * Drives one update run on its own thread: Run fetches the manifest, checks its signature and
 * time, handles the updater's own entry, verifies local files, then downloads what is left. Steps
 * report by setting flagged values in viewChanges; Publish has the window thread apply them and
 * waits, so the two threads do not touch them at once and no lock is needed. The libcurl handle is
 * a process-wide global owned by a slot object in Run. FinalViewUpdate ends most paths by
 * re-enabling the buttons.
 */
#include "Units/engine/DownloaderThread.h"

#include "Platform/Assert.h"
#include "Platform/Counter.h"
#include "Platform/Dialogs.h"
#include "Platform/Exception.h"
#include "Platform/ExitProcess.h"
#include "Units/engine/CheckFiles.h"
#include "Units/engine/DownloadOrder.h"
#include "Units/engine/DownloaderThreadManifest.h"
#include "Units/engine/Manifest.h"

#include <cstring>

CURL* TransferHandle = nullptr;

namespace {

// Frees the process-wide transfer handle however the run ends.
class TransferHandleSlot {
public:
    TransferHandleSlot() { TransferHandle = curl_easy_init(); }
    ~TransferHandleSlot() { Free(); }
    TransferHandleSlot(const TransferHandleSlot&) = delete;
    TransferHandleSlot& operator=(const TransferHandleSlot&) = delete;
    explicit operator bool() const { return TransferHandle != nullptr; }
    // Nulling the global makes a repeated call do nothing: Run frees early on most paths, and the
    // destructor then calls this again.
    void Free()
    {
        if (TransferHandle) {
            curl_easy_cleanup(TransferHandle);
            TransferHandle = nullptr;
        }
    }
};

} // namespace

TDownloaderThread::TDownloaderThread(const DownloadSettings& settings, TaskbarProgress* const* taskbar, int64_t* storedTime)
    : settings(settings), storedTime(storedTime), taskbar(taskbar)
{
    // The empty test comes first because back() on an empty string is undefined.
    if (settings.address.empty() || settings.address.back() != u'/') {
        MessageBox(u"Address is not ending with \"/\"! (Did you use Packwright?)", u"Error", MsgIcon::Error);
        ExitProcess(1);
    }
    ENGINE_ASSERT(curl_global_init(CURL_GLOBAL_DEFAULT) == 0);
    counterFrequency = CounterFrequency();
}

TDownloaderThread::~TDownloaderThread()
{
    // The thread must have ended before libcurl's global state goes and before the members Run
    // works with are destroyed.
    TerminateAndWait();
    curl_global_cleanup();
}

String TDownloaderThread::Str(int32_t id) const
{
    // With 5 strings, ids 0 to 4 give text, while -4 or 5 gives an empty string.
    if (id < 0 || static_cast<size_t>(id) >= settings.strings.size())
        return String();
    return settings.strings[static_cast<size_t>(id)];
}

void TDownloaderThread::SetStatus(int32_t id)
{
    viewChanges.statusId.Set(id);
    viewChanges.statusText.Set(Str(id));
}

void TDownloaderThread::Publish()
{
    Synchronize([this] { ApplyViewChanges(); });
}

void TDownloaderThread::ApplyViewChanges()
{
    // Take clears a flag even when the view is absent, so a value set for a missing view is
    // dropped and not kept for later.
    ViewChanges& v = viewChanges;
    const DownloadSettings& s = settings;
    v.filePosition.Take(s.fileBar, [&](int64_t p) { s.fileBar->SetPosition(p); });
    v.fileMax.Take(s.fileBar, [&](int64_t m) { s.fileBar->SetMax(m); });
    v.totalPosition.Take(s.totalBar, [&](int64_t p) {
        s.totalBar->SetPosition(p);
        // Both pointer levels are tested, as the window may have no taskbar interface. The values
        // are read back from the bar, so the taskbar shows the position as the bar holds it.
        if (taskbar && *taskbar)
            (*taskbar)->SetProgressValue(s.totalBar->Position(), s.totalBar->Max());
    });
    v.totalMax.Take(s.totalBar, [&](int64_t m) { s.totalBar->SetMax(m); });
    v.statusId.Take(s.statusLabel, [&](int32_t id) { s.statusLabel->SetTag(id); });
    v.statusText.Take(s.statusLabel, [&](const String& t) { s.statusLabel->SetCaption(t); });
    v.downloadText.Take(s.downloadLabel, [&](const String& t) { s.downloadLabel->SetCaption(t); });
    v.speedText.Take(s.speedLabel, [&](const String& t) { s.speedLabel->SetCaption(t); });
}

void TDownloaderThread::PublishButtonState()
{
    Synchronize([this] { ApplyButtonState(); });
}

void TDownloaderThread::ApplyButtonState()
{
    for (ButtonView* button : {settings.startButton, settings.fullCheckButton, settings.softCheckButton})
        if (button)
            button->SetEnabled(buttonsEnabled);
}

void TDownloaderThread::ShowDetails(bool visible)
{
    Synchronize([this, visible] {
        if (settings.downloadLabel)
            settings.downloadLabel->SetVisible(visible);
        if (settings.speedLabel)
            settings.speedLabel->SetVisible(visible);
    });
}

void TDownloaderThread::SetTaskbarState(TaskbarProgressState state)
{
    Synchronize([this, state] {
        if (taskbar && *taskbar)
            (*taskbar)->SetProgressState(state);
    });
}

void TDownloaderThread::Execute()
{
    // Stops an Exception, such as the one RecordManifestTime throws, from leaving the thread;
    // unwinding Run has already freed the transfer handle by then.
    try {
        Run();
    } catch (const Exception& error) {
        // The run is aborted: the views stay as they are and the buttons disabled.
        ShowException(error);
    }
}

void TDownloaderThread::Run()
{
    pugi::xml_document document;
    int64_t manifestTime = 0;
    std::vector<File> list;

    TransferHandleSlot handle;
    if (handle) {
        ShowDetails(true);
        buttonsEnabled = false;
        PublishButtonState();

        SetStatus(MsgDownloadingList);
        Publish();

        if (!RequestManifest(*this)) {
            SetStatus(MsgCouldNotUpdate);
            Publish();
        } else {
            viewChanges.statusText.Set(String());
            viewChanges.speedText.Set(String());
            ShowDetails(false);
            Publish();

            // Must precede parsing: it cuts manifestBody down to the signed bytes, so nothing
            // outside the signature reaches the parser.
            if (!AcceptListSignature(*this)) {
                // Freed before FinalViewUpdate enables the buttons, so the slot's destructor later
                // finds null and leaves the shared global alone.
                handle.Free();
                FinalViewUpdate();
                return;
            }
            ParseManifest(manifestBody, document);
            pugi::xml_node element = document.document_element().first_child();
            manifestTime = ParseTimestamp(element.attribute("timestamp").value());
            if (!AcceptReleaseTime(*this, element, manifestTime)) {
                handle.Free();
                FinalViewUpdate();
                return;
            }
            element = element.next_sibling();
            // The "self" element is optional. A missing sibling is a null node whose name is "",
            // so the comparison simply fails and the entries start here.
            if (std::strcmp(element.name(), "self") == 0) {
                switch (CheckSelfUpdate(*this, element)) {
                case SelfCheck::HandedOver:
                    return;
                case SelfCheck::Failed:
                    handle.Free();
                    FinalViewUpdate();
                    return;
                case SelfCheck::UpToDate:
                    element = element.next_sibling();
                    break;
                }
            }
            list = TakeEntries(element, settings.entrySet);

            // A full check or a newer manifest hashes all files; otherwise CheckFiles gets hashAll
            // = false. The backup folder is emptied only in the first case.
            const bool newer = ManifestIsNewer(manifestTime, *storedTime);
            if (settings.fullCheck || newer) {
                if (settings.backup)
                    ClearBackupFolder();
                CheckFiles(*this, list, true);
            } else {
                CheckFiles(*this, list, false);
            }
            // A stop request reaches a run only while its window is being destroyed:
            // leave the views alone and end.
            if (Terminated())
                return;

            // Runs after CheckFiles has removed entries and before DownloadFiles, which takes
            // large entries from the head of the list.
            PutLargeFilesFirst(list);
            // The time is recorded only after a successful download. After a failure storedTime
            // keeps its old value, so the next run sees the manifest as newer again and repeats
            // the full hashing.
            if (DownloadFiles(*this, list) && ManifestIsNewer(manifestTime, *storedTime))
                RecordManifestTime(*this, manifestTime);
        }
    } else {
        SetStatus(MsgCouldNotUpdate);
        Publish();
    }
    handle.Free();
    FinalViewUpdate();
}

void TDownloaderThread::FinalViewUpdate()
{
    ShowDetails(false);
    // 1 of 1 shows both bars full, whatever the outcome of the run.
    viewChanges.fileMax.Set(1);
    viewChanges.filePosition.Set(1);
    viewChanges.totalMax.Set(1);
    viewChanges.totalPosition.Set(1);
    viewChanges.downloadText.Set(String());
    viewChanges.speedText.Set(String());
    Publish();
    if (taskbar && *taskbar)
        SetTaskbarState(TBPF_NOPROGRESS);
    // Comes last, so the buttons stay disabled until the views have their final state.
    buttonsEnabled = true;
    PublishButtonState();
}
