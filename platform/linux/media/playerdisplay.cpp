// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/media/playerdisplay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The tooltip shows at most this many characters of a title, so that it
// never grows as high as the screen.
constexpr qsizetype kTooltipTitleLength = 200;

QString formatElapsed(qint64 ms) {
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Line breaks, tabs and other control characters become single spaces.
QString oneLine(const QString& text) {
    QString line;
    line.reserve(text.size());
    for (const QChar c : text)
        line.append(c.category() == QChar::Other_Control ? QChar(u' ') : c);
    return line.simplified();
}

QString shortened(const QString& text, qsizetype length) {
    if (text.size() <= length)
        return text;
    qsizetype cut = length - 1;
    if (text.at(cut - 1).isHighSurrogate())
        --cut; // never split a character in two
    return text.left(cut) + QChar(0x2026);
}

QLabel* makePlainLabel(const QString& objectName, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setContextMenuPolicy(Qt::NoContextMenu);
    return label;
}

} // namespace

PlayerDisplay::PlayerDisplay(QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("display"));
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);

    auto* art = new QLabel(this);
    art->setObjectName(QStringLiteral("displayIcon"));
    art->setPixmap(style()->standardIcon(QStyle::SP_MediaVolume).pixmap(QSize(32, 32)));
    art->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    m_titleLabel = makePlainLabel(QStringLiteral("titleLabel"), this);
    QFont titleFont = m_titleLabel->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    m_titleLabel->setFont(titleFont);
    m_titleLabel->setForegroundRole(QPalette::Text);

    m_sourceLabel = makePlainLabel(QStringLiteral("sourceLabel"), this);
    m_sourceLabel->setForegroundRole(QPalette::PlaceholderText);

    m_elapsedLabel = makePlainLabel(QStringLiteral("elapsedLabel"), this);
    QFont elapsedFont = m_elapsedLabel->font();
    elapsedFont.setPointSizeF(elapsedFont.pointSizeF() * 2.0);
    elapsedFont.setStyleHint(QFont::Monospace);
    elapsedFont.setFixedPitch(true);
    m_elapsedLabel->setFont(elapsedFont);
    m_elapsedLabel->setForegroundRole(QPalette::Text);
    m_elapsedLabel->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    // Labels read as they show (their name is their text); the description
    // says what the text is.
    m_elapsedLabel->setAccessibleDescription(tr("Elapsed time"));
    showElapsed(0);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_titleLabel);
    texts->addWidget(m_sourceLabel);
    texts->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 6);
    layout->setSpacing(8);
    layout->addWidget(art, 0, Qt::AlignTop);
    layout->addLayout(texts, 1);
    auto* elapsedColumn = new QVBoxLayout;
    elapsedColumn->addStretch(1);
    elapsedColumn->addWidget(m_elapsedLabel);
    layout->addLayout(elapsedColumn);
}

void PlayerDisplay::showSong(const QString& title, const QString& source) {
    m_title = oneLine(title);
    m_source = source;
    // Tooltips render anything that looks like markup as rich text: escape the
    // title so that a stream's tags show exactly as written.
    m_titleLabel->setToolTip(
        m_title.isEmpty() ? QString()
                          : QStringLiteral("<qt>%1</qt>")
                                .arg(shortened(m_title, kTooltipTitleLength).toHtmlEscaped()));
    // A screen reader reads the whole title as plain text, not the tooltip's markup.
    m_titleLabel->setAccessibleName(m_title);
    m_titleLabel->setAccessibleDescription(m_title.isEmpty() ? QString() : tr("Title"));
    m_sourceLabel->setAccessibleName(m_source);
    elide();
}

void PlayerDisplay::showElapsed(qint64 ms) {
    m_elapsedLabel->setText(formatElapsed(ms));
}

void PlayerDisplay::setFocusShown(bool shown) {
    setFrameShape(shown ? QFrame::Box : QFrame::StyledPanel);
    setForegroundRole(shown ? QPalette::Highlight : QPalette::WindowText);
}

void PlayerDisplay::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    elide();
}

void PlayerDisplay::elide() {
    const int width = std::max(40, m_titleLabel->width());
    m_titleLabel->setText(m_titleLabel->fontMetrics().elidedText(m_title, Qt::ElideRight, width));
    m_sourceLabel->setText(
        m_sourceLabel->fontMetrics().elidedText(m_source, Qt::ElideRight, width));
}
