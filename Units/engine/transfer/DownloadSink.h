#pragma once
// Where the answer of a file download goes: the self-file, a single object, a batch. Its
// bytes are decoded, hashed and written entry by entry (DownloadWriteCallback), from the
// transfer's current entry to the request's last one; an attempt after a cut one takes the
// request up as its kind allows. A large entry's object (Resume::Rest) has its compressed
// bytes kept while it comes (KeptStream.h): a request that ends before the entry does leaves
// them, and the next run's first attempt asks for the rest only.
//
//   DownloadSink sink(transfer, list, last, DownloadSink::Resume::Rest);
//   Request request{.url = SingleFileUrl(...), .statusFailsEntries = true, .sink = &sink};
//   Perform(transfer, request);
#include "Units/engine/manifest/FileRecord.h"
#include "Units/engine/transfer/Request.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class Transfer;

class DownloadSink : public RequestSink {
public:
    enum class Resume {
        Rest,  // asks for the rest of the entry (a range), fed to the same decoder
        Names, // names the batch's entries from the interrupted one on, which starts over
        Again, // asks for the whole again (the self file, which is small)
    };

    // last: the list index of the request's last entry.
    DownloadSink(Transfer& transfer, const std::vector<File>& list, size_t last, Resume resume);
    ~DownloadSink() override;
    DownloadSink(const DownloadSink&) = delete;
    DownloadSink& operator=(const DownloadSink&) = delete;

    void Begin(int number, Request& request) override;
    void Header(std::string_view line) override;
    bool Starts(long status) override;
    bool Write(std::string_view bytes) override;
    bool Complete(CURLcode rc) override;
    RequestProgress Progress() const override;

private:
    Transfer& FTransfer;
    const std::vector<File>& FList;
    size_t FLast;
    Resume FResume;
    // The validator of the object the answer under way brings: its strong ETag, or its date.
    std::string FEtag;
    std::string FDate;
};
