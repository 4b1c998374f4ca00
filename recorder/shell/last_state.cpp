// The last-state file: the sound card, the input line and the three schedule
// fields, five positional lines named after the station's short name.

#include "recorder/shell/form1.h"

#include "recorder/shell/texts.h"

#include <QComboBox>
#include <QLineEdit>

#include <vector>

namespace texts = olvo::recorder::texts;

namespace {

std::string selectedEntry(const QComboBox* list) {
    return list->currentIndex() >= 0 ? list->currentText().toStdString() : std::string();
}

}  // namespace

void Form1::saveLastState() {
    const std::vector<std::string> lines = {
        selectedEntry(cboAudioSource),     selectedEntry(cboInput),         txtStartTime->text().toStdString(),
        txtEnd->text().toStdString(), txtDuration->text().toStdString(),
    };
    // A failing save is not reported; the reader copes with a short file.
    (void)olvo::text::writeTextFile(stateFileName.toStdString(), lines, olvo::text::LineEnd::CrLf);
}

void Form1::restoreLastState() {
    std::vector<std::string> lines;
    if (auto ec = olvo::text::readTextLines(stateFileName.toStdString(), lines)) {
        logEvent(texts::kLastStateUnreadable
                     .arg(stateFileName, QString::fromLocal8Bit(ec.message())));
        return;
    }
    QLineEdit* const fields[] = {txtStartTime, txtEnd, txtDuration};
    for (size_t n = 0; n < lines.size() && n < 5; ++n) {
        const QString line = QString::fromStdString(lines[n]);
        if (n == 0)
            savedSoundCard = line;
        else if (n == 1)
            savedInput = line;
        else
            fields[n - 2]->setText(line);
    }
}

void Form1::selectSavedSoundCardAndInput() {
    const auto exactly = Qt::MatchExactly | Qt::MatchCaseSensitive;
    if (const int card = cboAudioSource->findText(savedSoundCard, exactly); card >= 0 && !savedSoundCard.isEmpty())
        cboAudioSource->setCurrentIndex(card);
    if (const int input = cboInput->findText(savedInput, exactly); input >= 0 && !savedInput.isEmpty())
        cboInput->setCurrentIndex(input);
}
