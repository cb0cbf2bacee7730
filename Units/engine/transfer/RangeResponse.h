#pragma once
// The answer to a request for byte ranges of an object, read as it arrives. A server may
// send one range (206 with a Content-Range), several (206, "multipart/byteranges"), or
// ignore the ranges and send the whole object (200): that answer is refused at its first
// byte, since it would move the whole object to deliver a few of its pieces.
#include "Units/engine/transfer/ByteRanges.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class RangeResponse {
public:
    // Receives the bytes of the object from `offset` on, in the order they arrive.
    using Sink = std::function<bool(uint64_t offset, std::string_view bytes)>;

    // objectSize: the object's size as the list gives it; a range outside it, or a total
    // that differs, is refused.
    explicit RangeResponse(uint64_t objectSize);

    // One header line of the answer, as libcurl hands them over (status line included,
    // line end included or not). A new status line starts a new answer.
    void Header(std::string_view line);

    // The next bytes of the body, passed on to the sink part by part. False when the answer
    // cannot be used (Error() says why) or the sink refused its bytes: the request should
    // end here.
    bool Body(std::string_view bytes, const Sink& sink);

    // Every part the answer announced arrived whole.
    bool Complete() const;
    // The status of the answer (0 before its status line).
    int Status() const { return FStatus; }
    // Why the answer cannot be used; empty while it can.
    const std::string& Error() const { return FError; }

private:
    enum class State { Headers, SingleData, Preamble, PartHeaders, PartData, AfterPart, Done, Failed };

    bool Fail(std::string why);
    bool StartBody();
    bool ReadLine(std::string_view& bytes, std::string& line);
    bool OnMultipartLine(const std::string& line);
    bool TakeRange(std::string_view value);

    uint64_t FObjectSize;
    int FStatus = 0;
    std::string FBoundary;
    bool FHaveRange = false;
    ByteRange FRange;
    uint64_t FDelivered = 0;
    std::string FLine;
    unsigned FLines = 0;
    bool FPartHasRange = false;
    State FState = State::Headers;
    std::string FError;
};
