// TfNast: the settings window, created hidden at start-up and shown when Ctrl is held.
#pragma once

#include <QWidget>

class QAction;
class QFileDialog;
class QScrollArea;
class TActionManagerX;
class TButtonX;
class TEditX;

// Edits the eight connection and backup settings of `data->nast`: the fields take the
// items' values when the window is shown, and "Uložit nastavení" copies them back and
// writes the changed ones to set.dat. Typed text that is not saved never reaches a
// backup, which reads the items, not the fields.
class TfNast : public QWidget {
    Q_OBJECT
public:
    // Binds the items of the data module (`data`, when it exists) to the fields.
    explicit TfNast(QWidget* parent = nullptr);

    QScrollArea* sbClient;     // scroll bars when the controls do not fit
    QWidget* client;           // the controls' surface, in designed coordinates
    TEditX* eDump;
    TEditX* eBackPth;
    TEditX* eName;
    TEditX* eHost;
    TEditX* ePort;
    TEditX* eDb;
    TEditX* eUser;
    TEditX* ePs;
    TButtonX* btUlozit;
    TButtonX* btClose;
    QFileDialog* od = nullptr; // made by DumpDialog() when first wanted
    QFileDialog* DumpDialog();
    TActionManagerX* ActionManagerX1;
    QAction* actUlozit;
    QAction* actZavrit;

    void FormShow();
    // Shown, with a field whose text differs from its setting's value.
    bool HasUnsavedEdits() const;
    // The fields that still show what their setting holds (not edited since).
    QStringList UntouchedFields() const;
    // Shows the settings' current values in `fields`; the others keep what was typed.
    void ShowSettings(const QStringList& fields);
    void actUlozitExecute();
    void actZavritExecute();
    void eBackPthButtonClick();
    void eDumpButtonClick();

    // The outer size, frame included.
    static constexpr QSize kOuterSize{320, 318};

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TEditX* AddField(const char* name, const QString& caption, int labelWidth, QRect bounds);
    void FitFrame();
};
