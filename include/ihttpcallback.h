#pragma once

#include <QIODevice>

// A dynamic property of the device that OnHttpData passes: the body length
// the answer announced (a qlonglong), -1 when it announced none (a body in
// chunks). Set before the first OnHttpData of a request.
constexpr char VELKOR_REPLY_CONTENT_LENGTH[] = "velkor_content_length";

// What an HTTP client of the connector library reports about one GET
// request. The caller of IVelkorConnect::HttpGet implements it and hands it
// over with the request; the library never deletes it.
//
// For every HttpGet that returned true the library keeps this contract:
//  - no call is made before HttpGet has returned;
//  - OnHttpData comes zero or more times, and readAll() on the device it
//    passes yields the body bytes that arrived since the previous call, in
//    order; bytes the callback leaves unread are dropped;
//  - a failed request calls OnHttpError before OnHttpFinished;
//  - OnHttpFinished comes exactly once, as the last call, also after a
//    failure;
//  - no two calls run at the same time, nor while the thread that called
//    HttpGet runs its own code: all of them come from that thread's event
//    loop;
//  - only a status of 200 with a body that ended by the protocol's own
//    framing is a success; the body of any other answer is not handed over.
// While OnHttpError runs, the connector's ErrorString() gives the reason in
// words (an HTTP status, the transfer library's own description); it may be
// empty for a connector that has none.
// A caller stops a request early by closing the device in OnHttpData: no
// more body bytes come, the transfer is aborted at once, and OnHttpError
// then OnHttpFinished follow, after OnHttpData has returned. A failed
// request is aborted at once as well. Freeing the connector ends the
// contract: requests still outstanding are aborted at once and dropped
// without a further call. A callback must not free the connector that calls
// it.
//
// The order of the operations is the binary contract: add nothing in
// between, change no signature.
class IHttpCallback
{
public:
    virtual ~IHttpCallback() = default;

    // A notification whose content is the library's; callers may ignore it.
    virtual void OnHttpNotify(void* notification) = 0;
    // Body bytes have arrived and can be read from the reply device.
    virtual void OnHttpData(QIODevice* reply) = 0;
    // The request has ended, whether it succeeded or failed.
    virtual void OnHttpFinished() = 0;
    // The request failed; the code's meaning is the library's, the
    // connector's ErrorString() says it in words during this call.
    virtual void OnHttpError(int code) = 0;

    // Reserved: they hold their places in the order.
    virtual int OnHttpSpare() { return 0; }
    virtual int OnHttpSpare2(void* argument)
    {
        Q_UNUSED(argument);
        return 0;
    }
};
