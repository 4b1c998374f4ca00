#pragma once
// The settings dialog: edits the station's six settings and its watching and
// keeping values; the station writes the settings files and applies the new
// values to the running recorder at once. Modeless and owned by the main
// window, which takes no input while it is open.

#include "recorder/core/station.h"
#include "recorder/window/texts.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPlainTextEdit;
class QPushButton;
class QTreeView;

class Form2 : public QDialog {
    Q_OBJECT
public:
    static inline const QString caption = olvo::recorder::texts::kSettingsCaption;

    Form2(olvo::recorder::Station& station, QMainWindow& owner);

    QLineEdit* txtCsatName = nullptr;
    QLineEdit* txtChannelShortName = nullptr;
    QLineEdit* txtVideo = nullptr;
    QPushButton* cmdVideo = nullptr;
    QLineEdit* txtMPlayer = nullptr;
    QPushButton* cmdMPlyer = nullptr;
    QCheckBox* chkTimecode = nullptr;
    QCheckBox* chkContinuous = nullptr;  // continuous recording (olvo-extra.ini)
    QComboBox* cboFileLength = nullptr;  // its files' length; the seconds are each entry's data
    // Watching and keeping (olvo-extra.ini); an empty field is the default.
    QLineEdit* txtSilenceDb = nullptr;
    QLineEdit* txtSilenceSeconds = nullptr;
    QLineEdit* txtAlarmCommand = nullptr;
    QLineEdit* txtAlarmWebhook = nullptr;
    QLineEdit* txtRetentionDays = nullptr;
    QLineEdit* txtDiskFloor = nullptr;
    QLineEdit* txtLegalHold = nullptr;
    QLineEdit* txtMedia = nullptr;   // disabled: shows the chosen media folder
    QComboBox* drvMedia = nullptr;   // mounted volumes
    QTreeView* dirMedia = nullptr;   // folders
    QLabel* Label1 = nullptr;        // the shared-settings warning
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdExit = nullptr;
    QPlainTextEdit* Text1 = nullptr;  // name and credits

    // Opens the dialog over the main window with the station's values.
    void openOverOwner();
    // The station's values into the controls; run at every opening.
    void Form_Load();
    // The folder list's path, which is the media folder written on OK.
    QString mediaFolder() const { return mediaFolder_; }
    void setMediaFolder(const QString& path);

    void cmdSave_Click();
    void cmdExit_Click();
    void cmdVideo_Click();
    void cmdMPlyer_Click();
    void drvMedia_Change();

public slots:
    void reject() override;

signals:
    // The dialog was minimised while open: the owner brings both back.
    void minimisedWhileOpen();

protected:
    // A minimised dialog comes back at once, with its owner.
    void changeEvent(QEvent* event) override;

private:
    void createControls();
    void layoutControls();
    void fillDrives();
    void showFileLength(int seconds);
    QWidget* createWatchingFields();
    void showExtraChoices(const olvo::recorder::ExtraChoices& choices);
    olvo::recorder::ExtraChoices extraChoices() const;
    // The field of an olvo-extra.ini key.
    QLineEdit* fieldOf(const QString& key) const;
    // A value the station cannot use: logged, told, and the operator put back into its field.
    bool refusesExtraChoices(const olvo::recorder::ExtraChoices& choices);
    void dirMedia_Change();
    void backToMainWindow();

    olvo::recorder::Station& station_;
    QMainWindow& owner_;
    QFileSystemModel* folders_ = nullptr;
    QString mediaFolder_;
};

using olvo::recorder::isValidShortName;
