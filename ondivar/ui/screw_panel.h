#pragma once
// A raised panel with a screw in each corner, like the front plate of a rack unit.
// It holds its children wherever they are placed (no layout): give each child its
// geometry within the panel.
#include <QWidget>

namespace ondivar::ui {

class ScrewPanel : public QWidget {
    Q_OBJECT
public:
    // Defaults: margin 2, screw size 2, screws shown.
    explicit ScrewPanel(QWidget* parent = nullptr);

    // Pixels between the panel's bevel and each screw.
    void setMargin(int margin);
    int margin() const { return margin_; }
    // A screw's radius beyond its 1.5-pixel head: size 2 draws screws 7 pixels across.
    void setScrewSize(int size);
    int screwSize() const { return screw_size_; }
    void setScrewsShown(bool shown);
    bool screwsShown() const { return screws_shown_; }

    // Where the screw of each corner is drawn (top left, top right, bottom left, bottom right).
    QRectF screwRect(int corner) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int margin_ = 2;
    int screw_size_ = 2;
    bool screws_shown_ = true;
};

}  // namespace ondivar::ui
