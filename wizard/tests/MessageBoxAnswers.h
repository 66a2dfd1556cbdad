#pragma once
// Answers the next modal dialog, which should be a message box, keeping its text.
#include "framework/ui/MsgDialogs.h"
#include "framework/ui/testing/UiTesting.h"

#include <QDialog>
#include <QLabel>

#include <string>
#include <vector>

namespace orvex::test {

inline void AnswerBox(std::vector<std::string>& texts, int result = mrOk)
{
    OnNextModal([&texts, result](QDialog& d) {
        auto* box = dynamic_cast<TMessageDlgForm*>(&d);
        texts.push_back(box ? box->TextLabel()->text().toStdString() : std::string("(not a message box)"));
        d.done(result);
    });
}

} // namespace orvex::test
