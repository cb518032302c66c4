#include "resource_job.h"

#include <memory>

#include "main_loop.h"
#include "request_impl.h"

namespace engine {
namespace {

// A body larger than this is cut off: pages and scripts of a bundle are small.
const size_t kMaxBody = 64u << 20;

struct Job : std::enable_shared_from_this<Job> {
    CefRefPtr<CefResourceHandler> handler;
    CefRefPtr<CefRequest> request;
    ResourceDone done;
    CefRefPtr<ResponseImpl> response = new ResponseImpl();
    std::string body;
    bool finished = false;

    void Headers();
    void Read();
    void Finish(int status);
};

class StepCallback : public CefCallback {
public:
    StepCallback(std::shared_ptr<Job> job, void (Job::*step)()) : m_job(std::move(job)), m_step(step) {}
    void Continue() override { Post(m_step); }
    void Cancel() override { Post(nullptr); }

private:
    void Post(void (Job::*step)()) {
        std::shared_ptr<Job> job = m_job;
        if (!job) return;
        m_job.reset();
        PostToMain([job, step] {
            if (job->finished) return;
            if (step) {
                (job.get()->*step)();
            } else {
                job->handler->Cancel();
                job->Finish(0);
            }
        });
    }
    std::shared_ptr<Job> m_job;
    void (Job::*m_step)();
    IMPLEMENT_REFCOUNTING(StepCallback);
};

void Job::Headers() {
    int64_t length = -1;
    CefString redirect;
    handler->GetResponseHeaders(response.get(), length, redirect);
    if (!redirect.empty()) {
        ResponseHeaders h = {{"Location", redirect.ToString()}};
        finished = true;
        done(302, h, std::string());
        return;
    }
    Read();
}

void Job::Read() {
    char buffer[65536];
    for (;;) {
        int read = 0;
        CefRefPtr<StepCallback> more = new StepCallback(shared_from_this(), &Job::Read);
        if (!handler->ReadResponse(buffer, sizeof buffer, read, more.get())) break;
        if (read <= 0) return;  // the handler continues later through `more`
        body.append(buffer, static_cast<size_t>(read));
        if (body.size() > kMaxBody) break;
    }
    Finish(response->GetStatus() > 0 ? response->GetStatus() : 200);
}

void Job::Finish(int status) {
    if (finished) return;
    finished = true;
    ResponseHeaders h;
    CefResponse::HeaderMap map;
    response->GetHeaderMap(map);
    bool haveType = false;
    for (auto& e : map) {
        haveType = haveType || e.first.ToString() == "Content-Type";
        h.emplace_back(e.first.ToString(), e.second.ToString());
    }
    if (!haveType && !response->GetMimeType().empty())
        h.emplace_back("Content-Type", response->GetMimeType().ToString());
    done(status, h, body);
}

}  // namespace

void ResourceJob::Start(CefRefPtr<CefResourceHandler> handler, CefRefPtr<CefRequest> request,
                        ResourceDone done) {
    if (!handler) {
        done(404, {{"Content-Type", "text/plain"}}, std::string());
        return;
    }
    auto job = std::make_shared<Job>();
    job->handler = handler;
    job->request = request;
    job->done = std::move(done);
    CefRefPtr<StepCallback> ready = new StepCallback(job, &Job::Headers);
    if (!handler->ProcessRequest(request, ready.get())) {
        job->finished = true;
        job->done(404, {{"Content-Type", "text/plain"}}, std::string());
    }
}

}  // namespace engine
