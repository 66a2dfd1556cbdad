#pragma once
// Image lists of the window half. The headless options hold an image list only as a handle;
// this is the class behind it: pictures of one size, drawn by index. The builder widget starts
// with the project's own pictures (Qt resources) for datasource kinds and tree nodes.
#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QSize>

#include <vector>

class QPainter;

namespace orvex {

class TtlPicture;
class TtlQueryBuilder;

class TtlImageList : public QObject {
    Q_OBJECT
public:
    explicit TtlImageList(QSize size = QSize(16, 16), QObject* parent = nullptr);
    // Every builder widget still showing the list forgets it first.
    ~TtlImageList() override;
    int Width() const { return FSize.width(); }
    int Height() const { return FSize.height(); }
    int Count() const { return static_cast<int>(FImages.size()); }
    // Appends the picture, scaled to the list's size; its index.
    int Add(const QPixmap& pixmap);
    void Clear() { FImages.clear(); }
    // A null pixmap for an index outside the list.
    QPixmap Pixmap(int index) const;
    QIcon Icon(int index) const;
    // False (nothing drawn) for an index outside the list.
    bool Draw(QPainter& painter, int x, int y, int index) const;

private:
    QSize FSize;
    std::vector<QPixmap> FImages;
};

// The project's pictures in the default lists, by index.
enum TtlDefaultImage {
    diTable, diView, diProcedure, diSynonym, diDerivedTable, diDatabase, diSchema, diFolder, diQuery, diFields,
    diField, diFrom, diDefaultImageCount
};

// Shared by every builder of the application (16 and 32 pixels); they live as long as it.
TtlImageList& DefaultSmallImages();
TtlImageList& DefaultLargeImages();
// Puts the default lists and their indexes into the add-object, tree and metadata-tree options.
void UseDefaultImages(TtlQueryBuilder& builder);

// The icon of a list's picture; a null icon without list or for an index outside it.
QIcon ImageListIcon(const TtlImageList* list, int index);
// A picture of the options: the bytes of an image file, else one of the library's own pictures
// by resource name; null when empty or unreadable.
QPixmap PicturePixmap(const TtlPicture& picture);

} // namespace orvex
