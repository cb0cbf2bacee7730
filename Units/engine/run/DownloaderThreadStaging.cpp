// Pre-download: the next release's changed files fetched into the staging area while the
// installed release stays as it is and playable.
#include "Units/engine/run/DownloaderThread.h"

#include "Platform/Exception.h"
#include "Platform/FolderHandles.h"
#include "Platform/Strings.h"
#include "Units/engine/check/CheckFiles.h"
#include "Units/engine/manifest/Manifest.h"
#include "Units/engine/manifest/ManifestSlices.h"
#include "Units/engine/run/DownloaderThreadLive.h"
#include "Units/engine/run/DownloaderThreadRelease.h"
#include "Units/engine/run/StagingArea.h"
#include "Units/engine/texts/AmountText.h"
#include "Units/engine/texts/PlayerMessages.h"
#include "Units/engine/transfer/DownloadFiles.h"
#include "Units/engine/transfer/DownloadOrder.h"
#include "Units/engine/transfer/Transfer.h"

#include <cstring>

void TDownloaderThread::StageNextRelease()
{
    // The installed release's status, shown again when staging ends without news.
    const int32_t status = Outcome() == RunOutcome::MayStart ? MsgMayStart : MsgUpToDate;
    DownloadSettings next = FRelease;
    next.address = FNextAddress;
    Transfer transfer(report, next, [this] { return Terminated(); });
    bool staged = false;
    try {
        std::vector<File> list;
        std::string listBody;
        const bool fetched = transfer.Handle() && RequestPointedList(report, transfer, *FNext);
        if (fetched)
            listBody = transfer.TakeManifestBody();
        if (fetched && AcceptListSignature(report, next, listBody, [this] { return Terminated(); })) {
            ManifestSlices manifest(listBody, report);
            pugi::xml_node element = manifest.Head().document_element().first_child();
            const int64_t nextTime = ParseTimestamp(element.attribute("timestamp").value());
            // A next release is newer than the installed one; what is not, is not staged.
            if (AcceptReleaseProduct(report, next, element) && ManifestIsNewer(nextTime, FNextAfter)
                && AcceptReleaseTime(report, next, element, nextTime, FNextAfter, false)) {
                element = element.next_sibling();
                if (std::strcmp(element.name(), "self") == 0)
                    element = element.next_sibling();
                list = manifest.TakeEntries(element, settings.entrySet);
                staged = AcceptEntries(report, next, list);
            }
        }
        transfer.FreeHandle();
        if (staged) {
            next.address += Utf8ToUtf16(FNext->Folder());
            Transfer files(report, next, [this] { return Terminated(); });
            std::erase_if(list, [this](const File& entry) {
                const auto installed = FNextInstalled.find(entry.path);
                return installed != FNextInstalled.end() && installed->second == entry.hash;
            });
            FolderHandles installation;
            if (!list.empty() && !installation.Create(StagedFilesFolder))
                throw Exception(std::string(StagedFilesFolder) + ": cannot create folder");
            FolderHandles area(StagedFilesFolder);
            // What an earlier run staged is checked as installed files are.
            const int64_t bytes = CheckFiles(report, list, true, area);
            PutLargeFilesFirst(list);
            // The installed files give the chunks the next release keeps: only what
            // changed is fetched.
            staged = Terminated() || list.empty() || DownloadFiles(files, list, bytes, area, &installation);
        }
    } catch (const Exception&) {
        // Staging is no part of the installed release: the next run takes it up again.
        staged = false;
    }
    if (Terminated())
        return;
    report.TakeProblem();
    const int64_t ready = StagedBytes();
    // The buttons stay as the run's end left them, enabled: the transfer phase touches none.
    EndingViews([&](ViewChanges& v) {
        if (staged && ready > 0)
            // A negative id: the text with its value, kept through a change of language.
            v.SetStatus(-MsgNextUpdateReady, FormatStr(report.Str(MsgNextUpdateReady), SizeText(ready)));
        else
            v.SetStatus(status, report.Str(status));
    });
}
