#pragma once
// Stampwell's window: pick a recording, check the fields read from its name,
// and write its timecode subtitle file beside it.

#include "stampwell/texts.h"

#include <QElapsedTimer>
#include <QString>
#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace olvo::stampwell {

// The title of the window and of every message box.
using texts::kTitle;

class Form1 : public QWidget {
    Q_OBJECT
public:
    explicit Form1(QWidget* parent = nullptr);

    // Shortest time between two repaints of the progress bar while a file is
    // being written; the writing itself runs between them.
    void setProgressInterval(int milliseconds) { progressIntervalMs_ = milliseconds; }
    bool isWriting() const { return writing_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void arrangeControls();
    void setTabOrder();
    void connectFieldEvents();

    void Command1_Click();
    void Command2_Click();
    void showRecordingFields(const QString& path);

    bool timeFieldEvent(QLineEdit* field, QLineEdit* next, QEvent* event);
    bool dateFieldEvent(QEvent* event);
    // True when the text was out of range and the user is put back into the field.
    bool checkTimeFieldOnLeave(QLineEdit* field);
    void checkDateFieldOnLeave();
    void selectWholeText(QLineEdit* field);

    void writeSubtitle(const QString& mediaPath, int start, int duration, const QDate& date,
                       const QString& channel);
    void showProgress(qint64 written);
    void showError(int number, const QString& description);
    void showMessage(const QString& text, bool exclamation);

    // ---- controls, top to bottom -------------------------------------------
    QPlainTextEdit* txtMedia = nullptr;  // path of the chosen recording (read-only)
    QPushButton* Command1 = nullptr;     // "Megnyítás..." (Open...): picks the recording
    QGroupBox* Frame1 = nullptr;         // frame around the four fields
    QLabel* Label2 = nullptr;            // "Csatorna neve:" (channel name)
    QLineEdit* Text1 = nullptr;          // channel (station short name) shown in every cue
    QLabel* Label3 = nullptr;            // "Kezdési idő:" (start time)
    QLineEdit* Text2 = nullptr;          // start time of the recording, hh:mm:ss
    QLabel* Label4 = nullptr;            // "Hossz:" (length)
    QLineEdit* Text3 = nullptr;          // length of the recording, hh:mm:ss
    QLabel* Label5 = nullptr;            // "Kezdési dátum:" (start date)
    QLineEdit* Text4 = nullptr;          // start date, yyyy-MM-dd
    QPushButton* Command2 = nullptr;     // "Start": writes the subtitle file
    QProgressBar* PrgBar1 = nullptr;     // progress of the writing, 0..100
    QLabel* Label1 = nullptr;            // about line under the bar
    QLabel* logo = nullptr;              // the program's small icon beside it

    QString chosenPath;     // the recording picked in this run; empty until one is
    QString mediaFileName;  // its name without the folder

    bool writing_ = false;
    bool closeWhenWritten_ = false;
    int progressIntervalMs_ = 20;
    QElapsedTimer sinceRepaint_;
};

}  // namespace olvo::stampwell
