#include <QtGlobal>

// Static libraries drop a resource object that nobody names; the programs keep this one through
// the anchor, and it registers the icons.
extern "C" {
int orvex_ui_resources_anchor = 0;
}

static int InitUiResources()
{
    Q_INIT_RESOURCE(ui);
    return 0;
}
[[maybe_unused]] static const int gUiResources = InitUiResources();
