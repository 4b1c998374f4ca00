#pragma once
// Stampwell's window: pick a recording, check the fields read from its name,
// and write its timecode subtitle file beside it.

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
inline const QString kTitle = QStringLiteral("Stampwell");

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

    QPlainTextEdit* txtMedia = nullptr;
    QPushButton* Command1 = nullptr;
    QGroupBox* Frame1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Text1 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Text2 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* Text3 = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* Text4 = nullptr;
    QPushButton* Command2 = nullptr;
    QProgressBar* PrgBar1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* logo = nullptr;

    QString chosenPath;     // the recording picked in this run; empty until one is
    QString mediaFileName;  // its name without the folder

    bool writing_ = false;
    bool closeWhenWritten_ = false;
    int progressIntervalMs_ = 20;
    QElapsedTimer sinceRepaint_;
};

}  // namespace olvo::stampwell
