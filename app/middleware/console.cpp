/*
 * Answers URIs under "/cp/" with the console's index page after the chain has run.
 */
#include "app/middleware/middleware.h"

namespace middleware {

http::HandlerFunc ConsoleFallback(std::string serverRoot) {
    std::string page = serverRoot + "/cp/index.html";
    return [page](http::Request& r) {
        r.Next();
        if (r.Exited() || r.RequestURI().rfind("/cp/", 0) != 0) return;
        // Replaces whatever status the chain left, such as a 404.
        r.Reply().SetStatus(200);
        r.Reply().ServeFile(page, "text/html; charset=utf-8");
    };
}

}  // namespace middleware
