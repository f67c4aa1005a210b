/*
 * Draws a closed combo box by hand and runs a pop-up that picks a profile. A press or the Down key
 * opens the pop-up through showDropWidget(); its choice comes back to profileSelected(), which
 * stores it, emits profileChanged() and hides the pop-up. The choice is held as a persistent
 * index, so it follows its profile when rows shift and turns invalid when the row is removed.
 * setProfilesModel() has to come before setCurrentById() or setCurrentIndex(), which do nothing
 * without a model.
 */
#include "profilecombobox.h"

#include "profiledropwidget.h"
#include "profilegroupmodel.h"
#include "profilesmodel.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStylePainter>

namespace {

const QSize iconSize(24, 24);
const int nMinDropWidth = 350;
// A press that closes the pop-up reaches the picker right after: it must not reopen it.
const quint64 nReopenDelayMs = 50;

} // namespace

ProfileComboBox::ProfileComboBox(QWidget* parent)
    : QWidget(parent)
{
    groupModel = new ProfileGroupModel(this);
    dropWidget = new ProfileDropWidget(groupModel.data(), this);
    dropWidget->setWindowFlags(Qt::Popup);
    // The widget filters its own events, so eventFilter() sees a press before mousePressEvent()
    // would.
    installEventFilter(this);

    connect(dropWidget, &ProfileDropWidget::profileSelected, this,
            &ProfileComboBox::profileSelected);
    connect(dropWidget, &ProfileDropWidget::closing, this, &ProfileComboBox::closingDropList);
    connect(dropWidget, &ProfileDropWidget::customSelect, this, &ProfileComboBox::setCurrentById);
}

void ProfileComboBox::setProfilesModel(ProfilesModel* model)
{
    // Cuts only the old model's links to this widget, so its removals no longer reach
    // profileRowsRemoved().
    if (profilesModel)
        disconnect(profilesModel.data(), nullptr, this, nullptr);
    profilesModel = model;
    dropWidget->setProfilesModel(model);
    if (model)
        connect(model, &QAbstractItemModel::rowsRemoved, this,
                &ProfileComboBox::profileRowsRemoved);
}

void ProfileComboBox::setGroupModel(ProfileGroupModel* model)
{
    groupModel = model;
    dropWidget->setGroupModel(model);
}

bool ProfileComboBox::appendGroup(QString name, QPixmap icon, int kind, QStringList values)
{
    if (!groupModel)
        return false;
    return groupModel->append(name, icon, kind, values);
}

void ProfileComboBox::restoreLast()
{
    dropWidget->restoreLast();
}

void ProfileComboBox::setCurrentById(QString id)
{
    if (!profilesModel)
        return;
    if (id.isEmpty())
        currentProfile = QPersistentModelIndex(profilesModel->index(0, 0));
    else
        currentProfile = profilesModel->idIndex.value(id);
    update();
}

// Emits no profileChanged(), unlike profileSelected(); a row outside the model clears the choice.
void ProfileComboBox::setCurrentIndex(int row)
{
    if (!profilesModel)
        return;
    if (row >= 0 && row < profilesModel->rowCount())
        currentProfile = QPersistentModelIndex(profilesModel->index(row, 0));
    else
        currentProfile = QPersistentModelIndex();
    update();
}

int ProfileComboBox::getCurrentIndex() const
{
    if (!profilesModel || !currentProfile.isValid())
        return -1;
    return currentProfile.row();
}

QString ProfileComboBox::getProfileFullName() const
{
    return currentProfile.data(ProfilesModel::FullNameRole).toString();
}

void ProfileComboBox::profileSelected(QPersistentModelIndex profile)
{
    // An invalid index keeps the current profile, yet profileChanged() is still sent with it.
    if (profile.isValid())
        currentProfile = profile;
    emit profileChanged(currentProfile);
    hideDropWidget();
    update();
}

void ProfileComboBox::closingDropList()
{
    nCloseTime = QDateTime::currentMSecsSinceEpoch();
}

void ProfileComboBox::profileRowsRemoved()
{
    // rowsRemoved comes after persistent indexes are updated, so the index is invalid here if its
    // own row went. Row 0 takes over, or no profile when the model is empty.
    if (!currentProfile.isValid())
        setCurrentIndex(0);
}

QStyleOptionComboBox ProfileComboBox::getStyleOption() const
{
    QStyleOptionComboBox option;
    option.initFrom(this);
    option.subControls =
        QStyle::SC_ComboBoxFrame | QStyle::SC_ComboBoxEditField | QStyle::SC_ComboBoxArrow;
    option.activeSubControls = QStyle::SC_None;
    if (hasFocus())
        option.state |= QStyle::State_Selected;
    if (dropWidget->isVisible()) {
        option.state |= QStyle::State_On;
        option.activeSubControls = QStyle::SC_ComboBoxArrow;
    }

    const QPixmap icon = currentProfile.data(Qt::DecorationRole).value<QPixmap>();
    if (!icon.isNull()) {
        option.currentIcon = icon.scaled(iconSize, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        option.iconSize = iconSize;
    }
    option.currentText = currentProfile.data(Qt::DisplayRole).toString();
    option.editable = false;
    option.frame = true;
    option.popupRect = QRect();
    return option;
}

void ProfileComboBox::showDropWidget()
{
    // Unsigned, so that a clock set back does not keep the pop-up shut.
    const quint64 nSinceClose = quint64(QDateTime::currentMSecsSinceEpoch() - nCloseTime);
    // Closed at 1000 and pressed at 1020 gives 20, below 50, so it stays shut; a clock set back to
    // 900 gives -100, which wraps to a huge number and opens it.
    if (nSinceClose < nReopenDelayMs)
        return;
    dropWidget->move(mapToGlobal(QPoint(-dropWidget->width(), 0)));
    dropWidget->setFixedWidth(qMax(height(), nMinDropWidth));
    dropWidget->show();
    update();
}

void ProfileComboBox::hideDropWidget()
{
    dropWidget->hide();
    update();
}

bool ProfileComboBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::MouseButtonPress && isEnabled()) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (rect().contains(mapFromGlobal(press->globalPosition().toPoint()))) {
            if (dropWidget->isHidden())
                showDropWidget();
            else
                hideDropWidget();
            // Consumes the press, so the base class does not handle it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ProfileComboBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Down) {
        // Down is swallowed even with the pop-up open; other keys go to the base class.
        if (dropWidget->isHidden())
            showDropWidget();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ProfileComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    const QStyleOptionComboBox option = getStyleOption();
    style()->drawComplexControl(QStyle::CC_ComboBox, &option, &painter, this);
    // The label goes on top of the frame, so it is drawn second.
    style()->drawControl(QStyle::CE_ComboBoxLabel, &option, &painter, this);
}

void ProfileComboBox::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The pop-up is a window of its own, which Qt does not hide along with its parent.
    hideDropWidget();
}
