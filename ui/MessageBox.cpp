#include "ui/MessageBox.h"

#include <QMessageBox>
#include <QPushButton>
#include <utility>

namespace {
MessageBoxHook& Hook() {
    static MessageBoxHook hook;
    return hook;
}

int AskReplaceOrKeep(QMessageBox& box) {
    const struct {
        const char* text;
        QMessageBox::ButtonRole role;
        int answer;
    } buttons[] = {
        {"Replace", QMessageBox::AcceptRole, IDREPLACE},
        {"Keep", QMessageBox::RejectRole, IDKEEP},
        {"Replace All", QMessageBox::AcceptRole, IDREPLACEALL},
        {"Keep All", QMessageBox::RejectRole, IDKEEPALL},
    };
    std::vector<std::pair<QAbstractButton*, int>> answers;
    for (const auto& b : buttons) answers.emplace_back(box.addButton(QString::fromUtf8(b.text), b.role), b.answer);
    box.setDefaultButton(static_cast<QPushButton*>(answers[0].first));
    box.setEscapeButton(answers[1].first);
    box.exec();
    for (const auto& [button, answer] : answers) {
        if (box.clickedButton() == button) return answer;
    }
    return IDKEEP;
}
}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) { Hook() = std::move(hook); }

int ShowMessageBox(QWidget* owner, const QString& text, unsigned type) {
    if (Hook()) return Hook()(owner, text, type);

    QMessageBox box(owner);
    box.setWindowTitle(QStringLiteral("Tomewright"));
    box.setText(text);
    box.setTextFormat(Qt::PlainText);
    box.setIcon(QMessageBox::NoIcon);
    // The text can be selected and copied (a path, a reason).
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    if ((type & MB_REPLACE_KEEP_ALL) == MB_REPLACE_KEEP_ALL) return AskReplaceOrKeep(box);
    if ((type & MB_YESNO) == MB_YESNO) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? IDYES : IDNO;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return IDOK;
}
