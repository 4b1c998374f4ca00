#pragma once
// Dialogs that answer from a script and remember what they were asked.
#include "platform/services/dialogs.h"

#include <deque>
#include <vector>

namespace olvo::test {

class ScriptedDialogs final : public platform::Dialogs {
public:
    ScriptedDialogs() { platform::setDialogs(this); }
    ~ScriptedDialogs() override { platform::setDialogs(nullptr); }

    // Answers for the coming message boxes, in order; when none is left a box
    // is answered with Ok (or Yes where there is no Ok).
    std::deque<platform::DialogAnswer> answers;
    // Answers for the coming open-file dialogs; nothing means "cancelled".
    std::deque<std::optional<QString>> files;

    std::vector<platform::MessageRequest> shown;
    std::vector<platform::OpenFileRequest> fileRequests;

    platform::DialogAnswer message(QObject*, const platform::MessageRequest& request) override {
        shown.push_back(request);
        if (!answers.empty()) {
            auto a = answers.front();
            answers.pop_front();
            return a;
        }
        return request.buttons == platform::MessageButtons::YesNo ? platform::DialogAnswer::Yes
                                                                  : platform::DialogAnswer::Ok;
    }

    std::optional<QString> openFile(QObject*, const platform::OpenFileRequest& request) override {
        fileRequests.push_back(request);
        if (files.empty()) return std::nullopt;
        const bool chosen = files.front().has_value();
        const QString path = chosen ? *files.front() : QString();
        files.pop_front();
        if (!chosen) return std::nullopt;
        return path;
    }
};

}  // namespace olvo::test
