/*
 * Stores pixmaps of a common size under stable indexes and supplies the builder's default icons.
 * Two shared lists, 16 and 32 pixels, are built from the compiled-in resources on first use, and
 * UseDefaultImages hands their addresses and image indexes to a builder's options. Those options
 * do not own the lists, so a dying list tells the open builders to let go of it. PicturePixmap
 * separately turns a TtlPicture into a pixmap from its bytes or its resource name.
 */
#include "querybuilder/control/ui/ImageList.h"

#include "querybuilder/control/QBOptions.h"
#include "querybuilder/control/QueryBuilder.h"
#include "querybuilder/control/ui/QueryBuilderWidget.h"

#include <QApplication>
#include <QPainter>
#include <QPixmapCache>
#include <QWidget>

// Q_INIT_RESOURCE declares an external function and must be expanded outside any namespace, which
// is why this helper stands before orvex.
static void InitImageResources()
{
    Q_INIT_RESOURCE(querybuilder_ui);
}

namespace orvex {

namespace {

void EnsureResources()
{
    // The static initializer registers the resources on the first call only; later calls cost
    // nothing more.
    static const bool done = (InitImageResources(), true);
    (void)done;
}

} // namespace

TtlImageList::TtlImageList(QSize size, QObject* parent) : QObject(parent), FSize(size) {}

// The default lists are children of qApp and are deleted once the application instance is already
// null, so for them the widget search is skipped. Any other list reaches the builders through
// their TtlQueryBuilderWidget.
TtlImageList::~TtlImageList()
{
    // The options hold the list only as a handle: no builder may keep one to a freed list.
    if (qApp == nullptr)
        return;
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* builder = qobject_cast<TtlQueryBuilderWidget*>(widget))
            builder->Builder().ImageListDestroyed(this);
}

// Returns the new image's index. A null pixmap is stored too, so a missing picture does not shift
// the indexes after it. Scaling keeps the proportions: in a 16 x 16 list a 32 x 16 picture is
// stored as 16 x 8.
int TtlImageList::Add(const QPixmap& pixmap)
{
    FImages.push_back(pixmap.size() == FSize || pixmap.isNull()
                          ? pixmap
                          : pixmap.scaled(FSize, Qt::KeepAspectRatio, Qt::FastTransformation));
    return Count() - 1;
}

// An index outside the list, such as -1, gives a null pixmap, which Icon turns into an empty icon
// and Draw into false.
QPixmap TtlImageList::Pixmap(int index) const
{
    return index >= 0 && index < Count() ? FImages[static_cast<std::size_t>(index)] : QPixmap();
}

QIcon TtlImageList::Icon(int index) const
{
    const QPixmap pixmap = Pixmap(index);
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

bool TtlImageList::Draw(QPainter& painter, int x, int y, int index) const
{
    const QPixmap pixmap = Pixmap(index);
    if (pixmap.isNull())
        return false;
    painter.drawPixmap(x, y, pixmap);
    return true;
}

namespace {

// A name's position becomes its image index, starting with "qb-table" at 0, so the order has to
// match the di constants that UseDefaultImages passes.
const char* const KDefaultImageNames[diDefaultImageCount] = {
    "qb-table", "qb-view", "qb-procedure", "qb-synonym", "qb-derived-table", "qb-database",
    "qb-schema", "qb-folder", "qb-query", "qb-fields", "qb-field", "qb-from"};

TtlImageList& MakeDefaultList(int size)
{
    // Freed with the application, after every builder window.
    EnsureResources();
    auto* list = new TtlImageList(QSize(size, size), qApp);
    for (const char* name : KDefaultImageNames)
        list->Add(QPixmap(QStringLiteral(":/querybuilder/") + QLatin1String(name)));
    return *list;
}

} // namespace

// Built on the first call, so the QApplication must exist by then; later calls return the same
// list.
TtlImageList& DefaultSmallImages()
{
    static TtlImageList& list = MakeDefaultList(16);
    return list;
}

TtlImageList& DefaultLargeImages()
{
    static TtlImageList& list = MakeDefaultList(32);
    return list;
}

void UseDefaultImages(TtlQueryBuilder& builder)
{
    TtlAddObjectFormOptions& add = builder.AddObjectFormOptions();
    add.BeginUpdate();
    add.SetImageListSmall(&DefaultSmallImages());
    add.SetImageListLarge(&DefaultLargeImages());
    add.SetImageIndexTables(diTable);
    add.SetImageIndexViews(diView);
    add.SetImageIndexProcs(diProcedure);
    add.SetImageIndexSynonyms(diSynonym);
    add.SetImageIndexQueries(diDerivedTable);
    add.EndUpdate();

    TtlTreeOptions& tree = builder.TreeOptions();
    tree.BeginUpdate();
    tree.SetImageList(&DefaultSmallImages());
    tree.SetQueriesImageIndex(diQuery);
    tree.SetFieldsImageIndex(diFields);
    tree.SetFieldImageIndex(diField);
    tree.SetFromImageIndex(diFrom);
    tree.SetFromObjImageIndex(diTable);
    tree.EndUpdate();

    // The four kind folders share one picture, and user and system objects of a kind look the
    // same.
    TtlMetadataTreeOptions& meta = builder.TreeOptionsMetadata();
    meta.BeginUpdate();
    meta.SetImageList(&DefaultSmallImages());
    meta.SetDatabaseImageIndex(diDatabase);
    meta.SetSchemaImageIndex(diSchema);
    meta.SetTablesNodeImageIndex(diFolder);
    meta.SetViewsNodeImageIndex(diFolder);
    meta.SetProceduresNodeImageIndex(diFolder);
    meta.SetSynonymsNodeImageIndex(diFolder);
    meta.SetUserTablesImageIndex(diTable);
    meta.SetSystemTablesImageIndex(diTable);
    meta.SetUserViewsImageIndex(diView);
    meta.SetSystemViewsImageIndex(diView);
    meta.SetUserProceduresImageIndex(diProcedure);
    meta.SetSystemProceduresImageIndex(diProcedure);
    meta.SetUserSynonymsImageIndex(diSynonym);
    meta.SetSystemSynonymsImageIndex(diSynonym);
    meta.EndUpdate();
}

QIcon ImageListIcon(const TtlImageList* list, int index)
{
    return list != nullptr ? list->Icon(index) : QIcon();
}

// Embedded bytes win over a resource name, and a picture with neither gives a null pixmap. The
// cache key joins the hash and length of the bytes, so repeated calls skip decoding until the
// cache drops the entry.
QPixmap PicturePixmap(const TtlPicture& picture)
{
    if (!picture.Data().empty()) {
        const QString key = QStringLiteral("orvex-picture-%1-%2")
                                .arg(qHash(QByteArrayView(picture.Data().data(), static_cast<qsizetype>(picture.Data().size()))))
                                .arg(picture.Data().size());
        QPixmap pixmap;
        if (!QPixmapCache::find(key, &pixmap)) {
            pixmap.loadFromData(reinterpret_cast<const uchar*>(picture.Data().data()),
                                static_cast<uint>(picture.Data().size()));
            QPixmapCache::insert(key, pixmap);
        }
        return pixmap;
    }
    if (!picture.ResourceName().empty()) {
        // A picture may be asked for before any default list was built, so the resources are
        // registered here too.
        EnsureResources();
        return QPixmap(QStringLiteral(":/querybuilder/") + QString::fromStdString(picture.ResourceName()));
    }
    return {};
}

} // namespace orvex
