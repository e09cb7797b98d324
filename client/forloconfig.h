// The client's configuration window: the settings of orlo.ini as radio
// buttons, check boxes and edits. It holds the widgets only; what they mean
// and what saving and closing do is ConfigForm's. The window reads the file
// when it is shown and, once the file was written or the user agreed to
// discard the changes, closes itself.
#pragma once

#include <QWidget>
#include <string>

#include "client/config_form.h"

class QCheckBox;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace orlo::client {

class Tforloconfig : public QWidget {
  public:
    // `file_name`: the settings file; `ask`: the question box (or a test's).
    Tforloconfig(std::string file_name, Asker ask, QWidget* parent = nullptr);

    // The fields now, as the window shows them.
    ConfigForm Form() const;
    // Fills the widgets and sets which of them are enabled.
    void ShowForm(const ConfigForm& form);

    QPushButton* SaveButton() const { return bbsave_; }
    QPushButton* PingButton() const { return bping_; }
    QPushButton* HrefTestButton() const { return bhref_; }
    QLineEdit* ServerEdit() const { return eserver_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void rbbackground();
    void rborloserver();
    void eserverChange();
    void ehrefChange();
    void bpingClick();
    void bhrefClick();
    void bbsaveClick();
    // A line of an edit and its "Browse" button that picks a file into it.
    QLineEdit* AddFileRow(QGridLayout* grid, int row, const QString& label, const QString& filter);

    std::string file_name_;
    Asker ask_;
    bool saved_ = false;

    QRadioButton* rbwallpaper_;
    QRadioButton* rbcustom_;
    QLineEdit* ebackground_;
    QPushButton* bbackground_;
    QRadioButton* rbautodetect_;
    QRadioButton* rbmanual_;
    QLineEdit* eserver_;
    QPushButton* bping_;
    QRadioButton* rbvisible_;
    QRadioButton* rbtray_;
    QRadioButton* rbhidden_;
    QCheckBox* cbstart_;
    QCheckBox* cblogout_;
    QCheckBox* cbtime_;
    QCheckBox* cbprice_;
    QCheckBox* cblimit_;
    QCheckBox* cbshutdown_;
    QLineEdit* ehref_;
    QPushButton* bhref_;
    QLineEdit* eonlogin_;
    QLineEdit* eonlogout_;
    QLineEdit* eonundo_;
    QLineEdit* eonpay_;
    QPushButton* bbsave_;
};

}  // namespace orlo::client
