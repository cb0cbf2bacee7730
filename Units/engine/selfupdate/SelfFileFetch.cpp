/*
 * Downloads one file, the updater's new copy, by giving the ordinary entry download a list of a
 * single entry. The phase collects the outcome, the transfer carries the request and the sink
 * takes the bytes.
 */
#include "Units/engine/selfupdate/SelfFileFetch.h"

#include "Platform/Files.h"
#include "Platform/FolderHandles.h"
#include "Units/engine/manifest/Utf8Buffers.h"
#include "Units/engine/report/DownloadSettings.h"
#include "Units/engine/report/RunReport.h"
#include "Units/engine/transfer/DownloadFiles.h"
#include "Units/engine/transfer/DownloadSink.h"
#include "Units/engine/transfer/EntryOutput.h"
#include "Units/engine/transfer/Request.h"
#include "Units/engine/transfer/RequestNames.h"
#include "Units/engine/transfer/Transfer.h"
#include "Units/engine/transfer/TransferPhase.h"

#include <vector>

bool FetchSelfFile(Transfer& transfer, const File& self, FolderHandles& folder)
{
    // Both names are cleared because CheckSelfUpdate later picks the copy by whether a ".new" file
    // exists: an old one would pass for the new.
    EntryOutput::RemoveLeftover(folder, FsPath(self.path));
    EntryOutput::RemoveLeftover(folder, FsPath(self.path) + ".new");
    std::vector<File> list{self, endMarker};
    // One request on a transfer of its own, in a phase of its own.
    TransferPhase phase(transfer.Report(), folder, self.size);
    // The transfer holds the phase's address, so the phase is declared first and outlives it.
    Transfer download(transfer.Report(), transfer.Settings(), transfer.RunStopFunction(), &phase);
    transfer.FreeHandle();
    if (!download.Handle())
        return false;
    download.UseList(list);
    download.ReceiveEntries(0, 0);
    // The new copy is small: a cut attempt starts it over.
    DownloadSink sink(download, list, 0, DownloadSink::Resume::Again);
    Request request{.url = SelfFileUrl(Utf16ToUtf8(transfer.Settings().address), ToUtf8(self.path, transfer.Report())),
                    .statusFailsEntries = true,
                    .policy = RetryPolicy::Of(transfer.Settings().transferOptions),
                    .sink = &sink};
    // A request can succeed while its entry fails, so both are asked.
    if (Perform(download, request) && !phase.HadFailedEntries())
        return true;
    ReportPhaseProblem(transfer.Report(), phase);
    download.OutputFile().Abort();
    return false;
}
