// One HTTP object of a movie: at most one transfer at a time; a new request first stops the
// previous one (which then reports "onError").
#pragma once

#include "core/eventdispatcher.h"

#include <wx/string.h>

#include <memory>
#include <mutex>

class CurlThread;

class CurlHttp : public EventDispatcher {
public:
    CurlHttp(int formId, int instanceId) : EventDispatcher(formId, instanceId) {}
    ~CurlHttp() override;

    void abort();
    void close();
    void getString(const wxString& url, const wxString& user, const wxString& password);
    void getFile(const wxString& url, const wxString& user, const wxString& password, const wxString& localFile);

    // "user:password" when the user is not empty, else "" (a password alone is dropped).
    static wxString Credentials(const wxString& user, const wxString& password);

private:
    void Stop(bool abort);
    void Start(int mode, const wxString& url, const wxString& user, const wxString& password, const wxString& localFile);

    std::mutex m_mutex;
    std::shared_ptr<CurlThread> m_transfer;
};
