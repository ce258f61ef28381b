#pragma once

#include <QWidget>

class FileSystem;
class QLabel;
class QLineEdit;
class QPushButton;

// The file chooser dialog `getfile`: browses to a hex file and hands its path on with Ok.
class FileChooser : public QWidget
{
    Q_OBJECT

public:
    explicit FileChooser(FileSystem *files, QWidget *parent = nullptr);

    void okClick();
    void closeClick();
    void txtSearchSpecGotFocus();

signals:
    // Ok was pressed: the text of Choose, whatever it holds.
    void chosen(const QString &path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setTabOrder();
    void load();

    FileSystem *m_files = nullptr;
    QPushButton *m_close = nullptr;
    QWidget *m_picture1 = nullptr;
    QLineEdit *m_txtSearchSpec = nullptr;
    QLabel *m_lblCriteria = nullptr;
    QLineEdit *m_choose = nullptr;
    QPushButton *m_ok = nullptr;
};
