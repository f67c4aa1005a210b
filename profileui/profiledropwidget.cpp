#include "profiledropwidget.h"
#include "ui_ProfileDropWidget.h"

#include "modalwindow.h"
#include "profilegroupmodel.h"
#include "profilesmodel.h"
#include "profiletemplateframe.h"

#include <QDebug>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSettings>

namespace {

const QString recentKey = QStringLiteral("profiles/recent");
const QString groupLastKey = QStringLiteral("profiles/groupLast");

} // namespace

ProfileDropWidget::ProfileDropWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::ProfileDropWidget)
{
    ui->setupUi(this);
    ui->btnClear->hide();
    ui->edSearch->setFocus(Qt::TabFocusReason);
    ui->profiles->installEventFilter(this);
}

ProfileDropWidget::ProfileDropWidget(ProfileGroupModel* groupModel, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::ProfileDropWidget)
{
    ui->setupUi(this);
    ui->btnClear->hide();
    init(groupModel);
    ui->edSearch->setFocus(Qt::TabFocusReason);
    ui->profiles->installEventFilter(this);
}

ProfileDropWidget::~ProfileDropWidget()
{
    // The views outlive this part of the pop-up: they must neither call back into it nor
    // keep showing the filter, which goes first.
    ui->profiles->removeEventFilter(this);
    if (QItemSelectionModel* selection = ui->groups->selectionModel())
        disconnect(selection, nullptr, this, nullptr);
    ui->profiles->setModel(nullptr);
    delete ui;
}

void ProfileDropWidget::init(ProfileGroupModel* model)
{
    groupModel = model;
    ui->groups->setModel(groupModel.data());

    filter.setFilterCaseSensitivity(Qt::CaseInsensitive);
    filter.setFilterRole(ProfilesModel::DeviceRole);
    filter.setFilterRegularExpression(QStringLiteral("^$"));
    ui->profiles->setModel(&filter);

    connect(ui->groups->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &ProfileDropWidget::deviceChanged);
    connect(ui->profiles, &QAbstractItemView::activated, this, &ProfileDropWidget::profileChanged);
    connect(ui->profiles, &QAbstractItemView::clicked, this, &ProfileDropWidget::profileChanged);
    connect(ui->btnCustom, &QToolButton::clicked, this, &ProfileDropWidget::customProfile);
    connect(ui->edSearch, &QLineEdit::textChanged, this, &ProfileDropWidget::searchChanged);
    connect(ui->btnClear, &QToolButton::clicked, ui->edSearch, &QLineEdit::clear);
    connect(this, &ProfileDropWidget::closing, this, &ProfileDropWidget::saveLast);

    restoreLast();
}

void ProfileDropWidget::setGroupModel(ProfileGroupModel* model)
{
    if (QItemSelectionModel* selection = ui->groups->selectionModel())
        disconnect(selection, nullptr, this, nullptr);
    groupModel = model;
    ui->groups->setModel(groupModel.data());
    connect(ui->groups->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &ProfileDropWidget::deviceChanged);
}

void ProfileDropWidget::setProfilesModel(ProfilesModel* model)
{
    if (profilesModel)
        disconnect(profilesModel.data(), &QObject::destroyed, this, nullptr);
    // The profiles may go first: the filter, and the list over it, let go of them then.
    if (model)
        connect(model, &QObject::destroyed, this, [this] { filter.setSourceModel(nullptr); });
    filter.setSourceModel(model);
    profilesModel = model;
}

void ProfileDropWidget::setFilter(const QModelIndex& group)
{
    filter.setGroup(group);
}

void ProfileDropWidget::restoreLast()
{
    const QSettings settings;
    // Stored most recent first; each id handed over goes first, so the last goes in first.
    const QStringList lstRecent = settings.value(recentKey).toStringList();
    if (groupModel) {
        for (auto it = lstRecent.crbegin(); it != lstRecent.crend(); ++it) {
            if (!it->isEmpty())
                groupModel->addToRecent(*it);
        }
    }

    const QString name = settings.value(groupLastKey).toString();
    qDebug() << "Restoring last group " << name << " from"
             << (groupModel ? groupModel->rowCount() : 0);
    QItemSelectionModel* selection = ui->groups->selectionModel();
    if (!name.isEmpty() && groupModel) {
        for (int row = 0; row < groupModel->rowCount(); ++row) {
            const QModelIndex indx = groupModel->index(row, 0);
            if (indx.data(ProfileGroupModel::NameRole).toString() != name)
                continue;
            if (selection && selection->model() == groupModel)
                selection->setCurrentIndex(indx, QItemSelectionModel::ClearAndSelect);
            break;
        }
    } else {
        qDebug() << "Group model is empty !!!";
    }
}

void ProfileDropWidget::saveLast()
{
    qDebug() << "saving...";
    // Without a group model there is nothing to save: the stored list and group stay.
    if (!groupModel)
        return;
    const QStringList lstRecent = groupModel->recentList();
    qDebug() << "recents :" << lstRecent;
    const QString name = ui->groups->currentIndex().data(ProfileGroupModel::NameRole).toString();

    QSettings settings;
    settings.setValue(recentKey, lstRecent);
    settings.setValue(groupLastKey, name);
    qDebug() << "Saving last group " << name;
}

void ProfileDropWidget::deviceChanged(QModelIndex current, QModelIndex)
{
    if (current.isValid())
        setFilter(current);
}

void ProfileDropWidget::profileChanged(QModelIndex current)
{
    // A style that activates items on a single click sends clicked and activated for the
    // same click; the first one chose the profile and closed the pop-up.
    if (!isVisible())
        return;
    const bool bValid = current.isValid();
    const QPersistentModelIndex profile(filter.mapToSource(current));
    const QString id = profile.data(ProfilesModel::ProfileIdRole).toString();

    emit profileSelected(profile);

    if (bValid && groupModel) {
        groupModel->addToRecent(id);
        // The close has saved already; the choice must not wait for the next one.
        saveLast();
    }
}

void ProfileDropWidget::customProfile()
{
    if (!profilesModel)
        return;
    // A pop-up keeps the pointer and the keyboard: the editor could not be used under it.
    hide();

    auto* editor = new ProfileTemplateFrame(parentWidget());
    connect(editor, &ProfileTemplateFrame::saved, this, &ProfileDropWidget::customSaved);
    editor->setProfilesModel(profilesModel.data());
    // A sheet exists on macOS only; elsewhere the editor is a window modal to the picker's.
    modalwindow::prepare(editor, Qt::Window, Qt::WindowModal);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->show();
}

void ProfileDropWidget::searchChanged(QString strText)
{
    if (!strText.isEmpty()) {
        ui->groups->hide();
        ui->btnCustom->hide();
        ui->btnClear->show();
        QString strPattern = QStringLiteral("(^.*") + strText + QStringLiteral(".*$)");
        // An unfinished expression matches nothing, quietly, rather than warn for every row.
        if (!QRegularExpression(strPattern).isValid())
            strPattern = QStringLiteral("(?!)");
        filter.invalidate();
        filter.setFilterRole(ProfilesModel::FullNameRole);
        filter.setFilterRegularExpression(strPattern);
    } else {
        ui->groups->show();
        ui->btnCustom->show();
        ui->btnClear->hide();
        setFilter(ui->groups->currentIndex());
    }
}

void ProfileDropWidget::customSaved(QString strProfileId)
{
    if (!strProfileId.isEmpty() && groupModel) {
        groupModel->addToRecent(strProfileId);
        // The pop-up closed before the editor opened: nothing else saves the list.
        saveLast();
    }
    emit customSelect(strProfileId);
}

bool ProfileDropWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->profiles && event->type() == QEvent::FocusIn) {
        QItemSelectionModel* selection = ui->profiles->selectionModel();
        if (selection && !ui->profiles->currentIndex().isValid() && ui->profiles->model())
            selection->setCurrentIndex(ui->profiles->model()->index(0, 0),
                                       QItemSelectionModel::ClearAndSelect);
    }
    return QWidget::eventFilter(watched, event);
}

void ProfileDropWidget::mousePressEvent(QMouseEvent* event)
{
    if (!rect().contains(mapFromGlobal(event->globalPosition().toPoint())))
        hide();
}

void ProfileDropWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        emit cancel();
        return;
    }
    if (ui->groups->hasFocus()) {
        if (event->key() == Qt::Key_Right)
            ui->profiles->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (ui->profiles->hasFocus()) {
        if (event->key() == Qt::Key_Left)
            ui->groups->setFocus(Qt::OtherFocusReason);
        return;
    }
    QWidget::keyPressEvent(event);
}

void ProfileDropWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QItemSelectionModel* selection = ui->groups->selectionModel();
    if (selection && ui->groups->model()) {
        if (bRestorePending) {
            restoreLast();
            bRestorePending = false;
        }
        if (!ui->groups->currentIndex().isValid())
            selection->setCurrentIndex(ui->groups->model()->index(1, 0),
                                       QItemSelectionModel::ClearAndSelect);
    }
    // Focused last: a list view that gets the focus without a current row makes its first
    // row current, which would stand in for the stored group.
    ui->groups->setFocus(Qt::OtherFocusReason);
}

void ProfileDropWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    emit closing();
}
