#include "ui/MessageBox.h"

#include <QMessageBox>
#include <utility>

#include "res/ResourceIds.h"

namespace {
MessageBoxHook& Hook() {
    static MessageBoxHook hook;
    return hook;
}
}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) { Hook() = std::move(hook); }

int ShowMessageBox(QWidget* owner, const QString& text, unsigned type) {
    if (Hook()) return Hook()(owner, text, type);

    QMessageBox box(owner);
    box.setWindowTitle(QStringLiteral("Tomewright"));
    box.setText(text);
    box.setTextFormat(Qt::PlainText);
    box.setIcon((type & MB_ICONWARNING) == MB_ICONWARNING ? QMessageBox::Warning
                                                         : QMessageBox::NoIcon);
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
