#pragma once
// One line of the grid as a curve: the m/z profile of a row (a spectrum) or the row profile
// of an m/z bin (a chromatogram), over the cells the map shows, with the axis values across
// and the intensity upwards from 0.

#include <QString>
#include <QWidget>

#include <vector>

class CProfileView : public QWidget
{
    Q_OBJECT
public:
    explicit CProfileView(const QString& strAxisTitle, QWidget* pParent = nullptr);

    // The curve: axis values and intensities, as many of each; strCaption names the line.
    void SetProfile(std::vector<double> axis, std::vector<double> values, const QString& strCaption,
                    bool bPinned);
    void Clear(const QString& strHint);
    void SetAxisTitle(const QString& strAxisTitle);
    // Writes the curve as CSV: a header of the axis's and the values' names, then one line
    // per point. Empty on success, else the reason.
    QString SaveCsv(const QString& strPath) const;

    const std::vector<double>& Axis() const { return m_axis; }
    const std::vector<double>& Values() const { return m_values; }
    QString Caption() const { return m_strCaption; }
    bool Pinned() const { return m_bPinned; }

    // Where a tick label of nLabelWidth pixels starts: centred under its tick at nTickX, but
    // moved inwards at the panel's ends, so that no label is cut.
    static int LabelLeft(int nTickX, int nLabelWidth, int nPanelWidth);

    QSize sizeHint() const override { return QSize(480, 170); }
    QSize minimumSizeHint() const override { return QSize(200, 120); }

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;

private:
    QString m_strAxisTitle;
    std::vector<double> m_axis, m_values;
    QString m_strCaption;
    bool m_bPinned = false;
};
