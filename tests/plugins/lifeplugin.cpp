// A plug-in whose threads misbehave when the controller asks, for the tests
// of how the shell process quits and how it ends when a thread fails. A
// controller message ("cmd" 2) whose "life" names the request:
//   "type"            puts "text" into the line edit "name", as if typed
//   "loop-in-pool"    starts a task on the global thread pool that never
//                     ends, as a forgotten QtConcurrent::run does
//   "segv-in-thread"  a std::thread writes through a null pointer
//   "throw-in-thread" a std::runtime_error escapes a std::thread
//   "segv-in-pool"    a task of the global thread pool writes through a null
//                     pointer
// Before it carries a request out, the plug-in answers it with the message
// {"cmd": 6, "life_done": <request>}; an answer to a request that brings the
// process down may never leave it. Everything else it leaves to the shell.

#include "imainfilter.h"

#include <QJsonObject>
#include <QThreadPool>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

const char kRequestKey[] = "life";
const int kAnswerCmd = 6;

void WriteThroughNull()
{
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

class LifeFilter : public IMainFilter
{
public:
    explicit LifeFilter(IMainCallback* callback)
        : m_callback(callback)
    {
    }

    int Init() override { return 1; }

    void IPCResponse(QSharedPointer<GK_PROTOCOL_MESSAGE> message) override
    {
        if (!message)
            return;
        const QJsonObject body = message->body;
        const QString request = body.value(QLatin1String(kRequestKey)).toString();
        if (request.isEmpty())
            return;
        Answer(request);
        if (request == QLatin1String("type")) {
            m_callback->SetLineEditText(body.value(QStringLiteral("name")).toString(),
                                        body.value(QStringLiteral("text")).toString(), nullptr);
        } else if (request == QLatin1String("loop-in-pool")) {
            QThreadPool::globalInstance()->start([] {
                for (;;)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            });
        } else if (request == QLatin1String("segv-in-thread")) {
            std::thread(WriteThroughNull).detach();
        } else if (request == QLatin1String("throw-in-thread")) {
            std::thread([] { throw std::runtime_error("worker failed"); }).detach();
        } else if (request == QLatin1String("segv-in-pool")) {
            QThreadPool::globalInstance()->start(WriteThroughNull);
        }
    }

private:
    void Answer(const QString& request)
    {
        GK_PROTOCOL_MESSAGE answer;
        answer.body.insert(QStringLiteral("cmd"), kAnswerCmd);
        answer.body.insert(QStringLiteral("life_done"), request);
        m_callback->SendIPCMessage(answer);
    }

    IMainCallback* m_callback;
};

} // namespace

GK_PLUGIN_EXPORT IMainFilter* Main_Create(IMainCallback* callback)
{
    return new LifeFilter(callback);
}

GK_PLUGIN_EXPORT void Main_Delete(IMainFilter* filter)
{
    delete filter;
}
