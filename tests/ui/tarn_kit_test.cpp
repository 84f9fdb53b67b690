/*
 * Loads a gallery page holding the kit's glass controls and checks it both as QML state and as
 * pixels of a grabbed window. Tests find items by object name, drive them with simulated pointer
 * and key events, and wait with settle() or settleTransitions() before they grab an image. Theme,
 * language and motion live in shared instances that outlast a window, so a test sets what it needs
 * and the fixture's TearDown() restores light, "zh" and animated. The last two tests do without
 * the fixture: one checks the fonts, and the other expects the software renderer, so it cannot
 * share a run with the test that expects OpenGL.
 */
#include "design/mail_fonts.h"
#include "design/mail_motion.h"
#include "design/mail_tokens.h"
#include "l10n/mail_language_scope.h"
#include "support/wait.h"

#include <QDir>
#include <QFontInfo>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSGRendererInterface>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace corvane {
using corvane::testing::patience;
namespace {

// The item named `name` at or below `from`; items made by repeaters count too.
QQuickItem *find(QQuickItem *from, const QString &name)
{
    // The item itself is tried first, then the subtree of each child in turn, so when a name
    // occurs twice the first one met wins.
    if (from->objectName() == name)
        return from;
    // childItems() follows the visual tree, which is where a Repeater puts its items; the QObject
    // children would miss them.
    for (QQuickItem *child : from->childItems()) {
        if (QQuickItem *found = find(child, name))
            return found;
    }
    return nullptr;
}

// Visits a parent before its children and includes hidden items, so callers filter for themselves.
// Returning early from `visit` skips that one item, not what lies below it.
void collect(QQuickItem *item, const std::function<void(QQuickItem *)> &visit)
{
    visit(item);
    for (QQuickItem *child : item->childItems())
        collect(child, visit);
}

// The gallery page in a window of its own, with the theme, language and motion it was given
// put back afterwards.
class TarnGallery : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registered before the page loads, so its texts are measured in these fonts from the
        // first layout.
        registerMailFonts();
        view_ = std::make_unique<QQuickView>();
        view_->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        MailMotion::instance().followWindow(*view_);
        view_->setSource(QUrl::fromLocalFile(QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui/TarnGallery.qml")));
        // A failed ASSERT in SetUp() keeps the test body from running, so tests may take the root
        // item for granted.
        ASSERT_EQ(view_->status(), QQuickView::Ready);
        view_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
        settle();
    }

    void TearDown() override
    {
        // The page is destroyed before the shared settings go back, so that no live bindings or
        // transitions react to the reset.
        view_.reset();
        MailTheme::instance().setDark(false);
        MailLanguageScope::instance().setLanguage(QStringLiteral("zh"));
        MailMotion::instance().setAnimationsDisabled(false);
    }

    QQuickItem *root() const { return view_->rootObject(); }

    QQuickItem *item(const char *name) const
    {
        QQuickItem *found = find(root(), QString::fromUtf8(name));
        // A missing name records a failure and still returns null; ASSERT is not possible in a
        // function that returns a value.
        EXPECT_TRUE(found) << name;
        return found;
    }

    static QQuickItem *surfaceOf(QQuickItem *button) { return find(button, QStringLiteral("buttonSurface")); }

    // Waits for the next frames so that what changed is on the screen.
    void settle()
    {
        // The first swap may belong to a frame that was already under way when the change was
        // made; the second comes from an update requested after that.
        for (int i = 0; i < 2; ++i) {
            bool swapped = false;
            const auto connection = QObject::connect(view_.get(), &QQuickWindow::frameSwapped, [&] { swapped = true; });
            view_->update();
            EXPECT_TRUE(QTest::qWaitFor([&] { return swapped; }, patience));
            // The lambda refers to `swapped` of this round, so it must be disconnected before the
            // variable goes out of scope.
            QObject::disconnect(connection);
        }
    }

    // Waits until every glass surface's fill and border reach the ends of their transitions.
    void settleTransitions()
    {
        // Evaluated anew on each poll. The parent surface holds the target values, while the
        // "glassFill" item holds what is drawn now and moves towards them; one item still on its
        // way makes the whole result false.
        const auto arrived = [&] {
            bool all = true;
            collect(root(), [&](QQuickItem *fill) {
                if (fill->objectName() != u"glassFill")
                    return;
                const QQuickItem *surface = fill->parentItem();
                // The border is a grouped property, reached as an object of its own before its
                // colour and width can be read.
                const QObject *border = fill->property("border").value<QObject *>();
                all = all && fill->property("color").value<QColor>() == surface->property("fillColor").value<QColor>() &&
                      border->property("color").value<QColor>() == surface->property("borderColor").value<QColor>() &&
                      border->property("width").toDouble() == surface->property("borderWidth").toDouble();
            });
            return all;
        };
        EXPECT_TRUE(QTest::qWaitFor(arrived, patience));
        // The values have arrived, but the frame showing them may not have been drawn yet.
        settle();
    }

    QImage grab() { return view_->grabWindow(); }

    QRectF sceneRect(QQuickItem *item) const
    {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }

    std::unique_ptr<QQuickView> view_;
};

bool isKitControl(const QQuickItem *item)
{
    static const char *const controls[] = {"TarnGlassButton", "TarnGlassPill", "TarnCategoryChip",
                                           "TarnIconButton", "TarnGlassToolbar", "TarnSearchField",
                                           "TarnScrollRegion"};
    // The class name of a type written in QML carries a generated suffix, as in
    // "TarnIconButton_QMLTYPE_12". Asking for the underscore keeps a longer type name with the
    // same beginning from matching, and the exact comparison covers a name without a suffix.
    const QString type = QString::fromUtf8(item->metaObject()->className());
    for (const char *control : controls) {
        if (type.startsWith(QString::fromUtf8(control) + u'_') || type == QString::fromUtf8(control))
            return true;
    }
    return false;
}

bool isScrollRegion(const QQuickItem *item)
{
    // Looser than isKitControl(): the bare prefix is enough, whatever follows it.
    return QString::fromUtf8(item->metaObject()->className()).startsWith(u"TarnScrollRegion");
}


bool shown(const QQuickItem *item)
{
    // opacity() gives an item's own value without its ancestors', so the whole chain is walked.
    // Only exactly 0 hides: a control dimmed to 0.48 still counts as shown.
    for (; item; item = item->parentItem()) {
        if (!item->isVisible() || item->opacity() == 0)
            return false;
    }
    return true;
}

QString accessibleName(QObject *item)
{
    // The Accessible attached object is a child of the item it describes.
    for (QObject *child : item->children()) {
        if (QString::fromUtf8(child->metaObject()->className()) == u"QQuickAccessibleAttached")
            return child->property("name").toString();
    }
    // An item without the attached object gives an empty name, the same as one whose name was left
    // blank, so a check for emptiness catches both.
    return {};
}

// `over` laid on `base`, as a colour of its own.
QColor blendedOver(QColor base, QColor over)
{
    // The alpha of `over` alone weighs the colour channels; the alpha of `base` only enters the
    // resulting alpha. With 0.25 over 0.5 the channels are a quarter `over` and three quarters
    // `base`, and the alpha is 0.25 + 0.75 * 0.5 = 0.625.
    const float a = over.alphaF();
    const float rest = 1 - a;
    return QColor::fromRgbF(over.redF() * a + base.redF() * rest, over.greenF() * a + base.greenF() * rest,
                            over.blueF() * a + base.blueF() * rest, a + rest * base.alphaF());
}

int distance(QRgb a, QRgb b)
{
    // The differences of the three channels are added up, giving 0 to 765, and alpha is ignored.
    // (10, 20, 30) against (12, 17, 30) gives 2 + 3 + 0 = 5, so tolerances in this file are for
    // the sum, not per channel.
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// `top` drawn over the opaque `bottom`.
QRgb over(QColor top, QColor bottom)
{
    // Works in eight-bit steps and rounds to the nearest. A channel of 200 with alpha 128 over 100
    // gives (200 * 128 + 100 * 127) / 255 = 150.2, so 150.
    const auto channel = [&](int a, int b) { return int(std::lround((a * top.alpha() + b * (255 - top.alpha())) / 255.0)); };
    return qRgb(channel(top.red(), bottom.red()), channel(top.green(), bottom.green()), channel(top.blue(), bottom.blue()));
}

// The sharpest step between neighbouring pixels along the middle row of `rect`, 30 pixels in
// from its ends.
int sharpestStep(const QImage &image, const QRectF &rect)
{
    const int y = int(rect.center().y());
    int sharpest = 0;
    // Measures edges, not the overall range: a slope rising by 1 per pixel scores 1 however far it
    // climbs. A rect 60 wide or less leaves no pixels to compare and gives 0.
    for (int x = int(rect.left()) + 30; x < int(rect.right()) - 30; ++x)
        sharpest = std::max(sharpest, distance(image.pixel(x, y), image.pixel(x + 1, y)));
    return sharpest;
}

bool containsColour(const QImage &image, const QRectF &rect, QColor colour, int tolerance)
{
    // Rounded outwards to whole pixels, then cut to the image so that pixel() stays in range.
    // QRect's bottom() and right() are the last pixels inside, hence the `<=` in both loops.
    const QRect area = rect.toAlignedRect().intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (distance(image.pixel(x, y), colour.rgb()) <= tolerance)
                return true;
        }
    }
    return false;
}

TEST_F(TarnGallery, TheWindowRendersWithOpenGl)
{
    // The renderer interface is checked for null first because the next line dereferences it.
    ASSERT_TRUE(view_->rendererInterface());
    EXPECT_EQ(view_->rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
    // The tests below that expect blur and running transitions depend on full motion being the
    // starting point.
    EXPECT_FALSE(MailMotion::instance().reduced());
}

TEST_F(TarnGallery, EveryControlHasANameAndAnAccessibleName)
{
    int controls = 0;
    collect(root(), [&](QQuickItem *item) {
        if (!isKitControl(item))
            return;
        ++controls;
        EXPECT_FALSE(item->objectName().isEmpty()) << item->metaObject()->className();
        EXPECT_FALSE(accessibleName(item).isEmpty()) << item->objectName().toStdString();
    });
    // Without a lower bound the test would pass even if isKitControl() matched nothing, since no
    // check would have run.
    EXPECT_GT(controls, 20);
}

// Screenshots of the gallery in every theme, language and state, each checked as a person
// would look at it: the page colour, the accent on selected controls, and every text whole and
// clear of the others.
TEST_F(TarnGallery, ScreenshotsInEveryThemeLanguageAndState)
{
    const QString folder = QStringLiteral(CORVANE_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    const char *const states[] = {"rest", "hover", "press", "reduced"};
    for (const bool dark : {false, true}) {
        for (const char *language : {"zh", "en", "ja"}) {
            for (const char *state : states) {
                SCOPED_TRACE(std::string(dark ? "dark " : "light ") + language + " " + state);
                // All three settings are made in each pass, as the pass before leaves its own
                // behind.
                MailTheme::instance().setDark(dark);
                MailLanguageScope::instance().setLanguage(QString::fromUtf8(language));
                // `state` is a character pointer; wrapping it in a QByteArray compares the text
                // rather than the address.
                MailMotion::instance().setAnimationsDisabled(QByteArray(state) == "reduced");
                // Parks the pointer and takes the focus back, so that hover and focus from an
                // earlier pass do not show in this picture.
                QTest::mouseMove(view_.get(), QPoint(1100, 820));
                root()->forceActiveFocus();
                settle(); // the rows take their new widths before the pointer looks for a button
                if (QByteArray(state) == "hover") {
                    // One picture shows two states: the pointer rests on one button while another
                    // holds the focus, given as if it had been reached with the Tab key.
                    QTest::mouseMove(view_.get(), sceneRect(item("buttonHover")).center().toPoint());
                    item("buttonFocus")->forceActiveFocus(Qt::TabFocusReason);
                }
                if (QByteArray(state) == "press")
                    QTest::mousePress(view_.get(), Qt::LeftButton, {}, sceneRect(item("buttonPress")).center().toPoint());
                // The button is still held down here, so the image catches it pressed. The release
                // comes only after the grab, and must come, or the next pass would start with the
                // button down.
                settleTransitions();
                const QImage image = grab();
                if (QByteArray(state) == "press")
                    QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, sceneRect(item("buttonPress")).center().toPoint());
                const QString name = QStringLiteral("tarn-gallery-%1-%2-%3.png")
                                         .arg(QString::fromUtf8(state), dark ? u"dark" : u"light",
                                              QString::fromUtf8(language));
                EXPECT_TRUE(image.save(folder + u'/' + name)) << name.toStdString();

                const MailPalette palette{dark};
                EXPECT_EQ(image.pixel(image.width() - 2, image.height() - 2), palette.page().rgb());

                // Selected controls: accent content on the accent tint.
                for (const char *selected : {"buttonSelected", "pillSelected", "chipSelected", "iconSelected"}) {
                    // Eight pixels in from the left at middle height lies past the border and
                    // before the content, so the bare tint is expected there exactly.
                    const QRectF rect = sceneRect(item(selected));
                    EXPECT_EQ(image.pixel(int(rect.left()) + 8, int(rect.center().y())), palette.accentTint().rgb())
                        << selected;
                    // The rect is shrunk by 12 at the sides and 6 above and below so that a border
                    // cannot satisfy the search; the accent has to come from the label or icon.
                    EXPECT_TRUE(containsColour(image, rect.adjusted(12, 6, -12, -6), palette.accent(), 24)) << selected;
                }

                // Every text whole, inside its control and the window, and clear of the others.
                QList<QPair<QQuickItem *, QRectF>> texts;
                collect(root(), [&](QQuickItem *text) {
                    if (!text->inherits("QQuickText") || !shown(text) || text->property("text").toString().isEmpty())
                        return;
                    const QString label = text->property("text").toString();
                    // implicitWidth is what the text would need on one line, so a label that was
                    // shortened or wrapped to fit shows up as wider than its item. The half pixel
                    // allows for rounding.
                    EXPECT_LE(text->implicitWidth(), text->width() + 0.5) << label.toStdString();
                    QQuickItem *control = text->parentItem();
                    // Climbs to the nearest kit control; a text that belongs to none ends with
                    // null and is checked against the window alone.
                    while (control && !isKitControl(control))
                        control = control->parentItem();
                    const QRectF rect = sceneRect(text);
                    if (control && !isScrollRegion(control)) {
                        EXPECT_TRUE(sceneRect(control).adjusted(-0.5, -0.5, 0.5, 0.5).contains(rect))
                            << label.toStdString();
                    }
                    // Content of a scrolling region may lie outside it, out of sight.
                    for (QQuickItem *outer = control; outer; outer = outer->parentItem()) {
                        // The walk goes outwards from the nearest control, so a button within a
                        // region is left out as well, but only after its label was checked against
                        // the button itself.
                        if (isScrollRegion(outer))
                            return;
                    }
                    EXPECT_TRUE(QRectF(0, 0, view_->width(), view_->height()).contains(rect)) << label.toStdString();
                    texts.append({text, rect});
                });
                // Also keeps the overlap check from passing on an empty list.
                EXPECT_GE(texts.size(), 16); // every text of the gallery outside its scrolling regions
                for (qsizetype i = 0; i < texts.size(); ++i) {
                    // Starting at i + 1 compares each pair once and never a text with itself.
                    // Rects that merely share an edge do not intersect.
                    for (qsizetype j = i + 1; j < texts.size(); ++j) {
                        EXPECT_FALSE(texts[i].second.intersects(texts[j].second))
                            << texts[i].first->property("text").toString().toStdString() << " / "
                            << texts[j].first->property("text").toString().toStdString();
                    }
                }
            }
        }
    }
}

TEST_F(TarnGallery, GlassBlursWhatLiesBehindUnlessMotionIsReduced)
{
    for (const bool dark : {false, true}) {
        MailTheme::instance().setDark(dark);
        for (const bool reduced : {false, true}) {
            SCOPED_TRACE(std::string(dark ? "dark" : "light") + (reduced ? " reduced" : ""));
            MailMotion::instance().setAnimationsDisabled(reduced);
            // The switch of theme or motion may start transitions, and a grab during one would
            // show a colour in between.
            settleTransitions();
            QQuickItem *surface = item("blurSurface");
            EXPECT_EQ(surface->property("blurred").toBool(), !reduced);
            // Under reduced motion the blur item must not exist at all, rather than being hidden,
            // as find() would return a hidden one too.
            EXPECT_EQ(find(surface, QStringLiteral("glassBlur")) != nullptr, !reduced);
            const QImage image = grab();
            const QRectF rect = sceneRect(surface);
            // The stripes behind are 15 wide; blurred with sigma 18 they melt into one tone.
            // Unblurred they would show through the frost, so the page lies under it instead.
            if (reduced) {
                // Zero means a completely even row: a single stripe edge showing through would
                // already be a step.
                EXPECT_EQ(sharpestStep(image, rect), 0);
                EXPECT_LE(distance(image.pixel(rect.center().toPoint()),
                                   over(MailTheme::instance().frost(), MailTheme::instance().page())),
                          3);
            } else {
                // Blurring leaves gentle slopes, so neighbouring pixels may differ a little but
                // never by a stripe's hard edge.
                EXPECT_LT(sharpestStep(image, rect), 12);
            }
            // Outside the rounded corner the stripes stay as they are.
            const QRectF backdrop = sceneRect(item("backdrop"));
            // Guards the next check: the corner pixel says something about the stripes only if the
            // backdrop reaches behind it.
            EXPECT_TRUE(backdrop.contains(rect.topLeft()));
            // One pixel in from the rect's corner is still outside the rounding, so it must be a
            // raw stripe. Either stripe colour will do, as the surface's position decides which
            // one lies there.
            const QRgb corner = image.pixel(int(rect.left()) + 1, int(rect.top()) + 1);
            EXPECT_TRUE(corner == MailTheme::instance().accent().rgb() || corner == MailTheme::instance().gold().rgb())
                << std::hex << corner;
        }
    }
}

// The kit's buttons, each driven by the pointer and the keys.
TEST_F(TarnGallery, ButtonsReactToHoverPressAndFocus)
{
    // Without transitions the scale and border have their final values at once and can be compared
    // directly after each event.
    MailMotion::instance().setAnimationsDisabled(true);
    const char *const buttons[] = {"buttonRest", "pillRest", "chipRest", "iconRest", "toolbarArchive"};
    for (const char *name : buttons) {
        SCOPED_TRACE(name);
        QQuickItem *button = item(name);
        QQuickItem *surface = surfaceOf(button);
        const QPoint centre = sceneRect(button).center().toPoint();
        // The page's counter is never reset, so each round compares against its own starting
        // value.
        const int taps = root()->property("taps").toInt();

        EXPECT_FALSE(surface->property("highlighted").toBool());
        EXPECT_DOUBLE_EQ(button->opacity(), 1.0);
        QTest::mouseMove(view_.get(), centre);
        EXPECT_TRUE(QTest::qWaitFor([&] { return surface->property("highlighted").toBool(); }, patience));
        // Compared through rgba(), in eight bits per channel; comparing the QColors themselves
        // would also see finer differences from the floating-point blend.
        EXPECT_EQ(surface->property("fillColor").value<QColor>().rgba(),
                  blendedOver(MailTheme::instance().frost(), MailTheme::instance().highlight()).rgba());
        QTest::mousePress(view_.get(), Qt::LeftButton, {}, centre);
        // The button is shrunk only while held; the release brings it back to full size and leaves
        // one more tap counted.
        EXPECT_DOUBLE_EQ(button->scale(), 0.985);
        QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, centre);
        EXPECT_DOUBLE_EQ(button->scale(), 1.0);
        EXPECT_EQ(root()->property("taps").toInt(), taps + 1);

        button->forceActiveFocus(Qt::TabFocusReason);
        EXPECT_TRUE(surface->property("emphasisedBorder").toBool());
        EXPECT_EQ(surface->property("borderColor").value<QColor>(), MailTheme::instance().accent());
        EXPECT_DOUBLE_EQ(surface->property("borderWidth").toDouble(), 1.5);
        QTest::keyClick(view_.get(), Qt::Key_Space);
        // One tap from the pointer and one from the Space key.
        EXPECT_EQ(root()->property("taps").toInt(), taps + 2);
        // Moves the pointer off the button so that the next round begins without a highlight, as
        // its first check requires.
        QTest::mouseMove(view_.get(), QPoint(1100, 820));
    }
}

TEST_F(TarnGallery, ControlsWithoutAnActionAreDimmedAndDeaf)
{
    MailMotion::instance().setAnimationsDisabled(true);
    for (const char *name : {"buttonDisabled", "pillDisabled", "chipDisabled", "iconDisabled"}) {
        SCOPED_TRACE(name);
        QQuickItem *button = item(name);
        const QPoint centre = sceneRect(button).center().toPoint();
        const int taps = root()->property("taps").toInt();
        EXPECT_DOUBLE_EQ(button->opacity(), 0.48);
        QTest::mouseMove(view_.get(), centre);
        QTest::mouseClick(view_.get(), Qt::LeftButton, {}, centre);
        // The checks below expect nothing to have happened, so an effect of the click or hover
        // first gets frames in which it could appear.
        settle();
        EXPECT_FALSE(surfaceOf(button)->property("highlighted").toBool());
        EXPECT_DOUBLE_EQ(button->scale(), 1.0);
        EXPECT_EQ(root()->property("taps").toInt(), taps);
        QTest::mouseMove(view_.get(), QPoint(1100, 820));
    }
}

TEST_F(TarnGallery, IconButtonsAre48SquareAndShowTheirLabelOnHover)
{
    for (const char *name : {"iconRest", "iconSelected", "iconDisabled", "toolbarBack"}) {
        QQuickItem *button = item(name);
        EXPECT_DOUBLE_EQ(button->width(), 48) << name;
        EXPECT_DOUBLE_EQ(button->height(), 48) << name;
    }
    // These controls share a fixed height, while their width is left unchecked because it depends
    // on the label.
    for (const char *name : {"pillRest", "chipSelected", "toolbarReply"})
        EXPECT_DOUBLE_EQ(item(name)->height(), 38) << name;

    // Fixes the language, because the accessible name and the tooltip are compared with the
    // English word.
    MailLanguageScope::instance().setLanguage(QStringLiteral("en"));
    QQuickItem *button = item("iconRest");
    EXPECT_EQ(accessibleName(button), u"Compose");
    QTest::mouseMove(view_.get(), sceneRect(button).center().toPoint());
    // The tooltip is one shared popup, kept by the engine or the window.
    const auto tooltipShown = [&] {
        // The tooltip is not looked for with find(), which sees only items below the page's root;
        // all objects owned by the view and the engine are searched instead.
        for (QObject *owner : {static_cast<QObject *>(view_.get()), static_cast<QObject *>(view_->engine())}) {
            for (QObject *object : owner->findChildren<QObject *>()) {
                // The text is compared as well as the visibility, so another control's tooltip
                // does not count.
                if (object->inherits("QQuickToolTip") && object->property("visible").toBool() &&
                    object->property("text").toString() == u"Compose")
                    return true;
            }
        }
        return false;
    };
    // Polled, since a tooltip may appear only after the pointer has rested for a moment.
    EXPECT_TRUE(QTest::qWaitFor(tooltipShown, patience));
}

TEST_F(TarnGallery, SearchFieldTakesFocusAndReportsEveryChange)
{
    QQuickItem *field = item("searchFilled");
    QQuickItem *input = find(field, QStringLiteral("searchInput"));
    // Takes the focus away first. If the field had it already, showing the field again would prove
    // nothing.
    item("buttonRest")->forceActiveFocus();
    field->setVisible(false);
    field->setVisible(true);
    EXPECT_TRUE(input->hasActiveFocus());
    EXPECT_TRUE(field->property("emphasisedBorder").toBool());
    EXPECT_FALSE(find(field, QStringLiteral("searchHint"))->isVisible());
    // The hint follows each field's own content: gone where there is text, present in the empty
    // field.
    EXPECT_TRUE(find(item("searchEmpty"), QStringLiteral("searchHint"))->isVisible());

    input->setProperty("text", QString());
    EXPECT_EQ(root()->property("searched").toString(), QString());
    EXPECT_TRUE(find(field, QStringLiteral("searchHint"))->isVisible());
    for (const char key : {'a', 'b', 'c'})
        QTest::keyClick(view_.get(), key);
    EXPECT_EQ(root()->property("searched").toString(), u"abc");
    QTest::keyClick(view_.get(), Qt::Key_Backspace);
    EXPECT_EQ(root()->property("searched").toString(), u"ab");

    // Hidden before the focus moves on, so the second field has to claim the focus by itself when
    // it is shown.
    field->setVisible(false);
    item("buttonRest")->forceActiveFocus();
    QQuickItem *other = item("searchEmpty");
    other->setVisible(false);
    other->setVisible(true);
    EXPECT_TRUE(find(other, QStringLiteral("searchInput"))->hasActiveFocus());
}

TEST_F(TarnGallery, ScrollRegionsDrawTheirOwnDraggableBar)
{
    const struct {
        const char *region;
        bool vertical;
    } cases[] = {{"verticalRegion", true}, {"horizontalRegion", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.region);
        QQuickItem *region = item(c.region);
        auto *controller = qobject_cast<QQuickItem *>(region->property("controller").value<QObject *>());
        // Must stop the test when null, since the controller is dereferenced throughout the rest
        // of the round.
        ASSERT_TRUE(controller);
        QQuickItem *thumb = find(region, QStringLiteral("scrollThumb"));
        // Measured in the region's own coordinates, so the distances from its edges hold wherever
        // the gallery places it.
        const QRectF bar = region->mapRectFromItem(thumb, QRectF(0, 0, thumb->width(), thumb->height()));
        // 5 thick, 2 from the edge and the start, always shown.
        EXPECT_TRUE(shown(thumb));
        EXPECT_DOUBLE_EQ(thumb->property("radius").toDouble(), 3);
        EXPECT_EQ(thumb->property("color").value<QColor>().rgba(), MailTheme::instance().scrollBar().rgba());
        const QString offset = QString::fromUtf8(c.vertical ? "contentY" : "contentX");
        if (c.vertical) {
            EXPECT_DOUBLE_EQ(bar.width(), 5);
            EXPECT_DOUBLE_EQ(bar.right(), region->width() - 2);
            EXPECT_DOUBLE_EQ(bar.top(), 2);
            // The content gives up 10 for the bar, which needs 7 of it: 5 for its thickness and 2
            // to the edge.
            EXPECT_DOUBLE_EQ(controller->property("contentWidth").toDouble(), region->width() - 10);
        } else {
            EXPECT_DOUBLE_EQ(bar.height(), 5);
            EXPECT_DOUBLE_EQ(bar.bottom(), region->height() - 2);
            EXPECT_DOUBLE_EQ(bar.left(), 2);
            EXPECT_DOUBLE_EQ(controller->property("contentHeight").toDouble(), region->height() - 10);
        }
        // The largest offset is what the content has beyond its viewport: a length of 500 in a
        // viewport of 200 can scroll by 300.
        const double range = c.vertical
                                 ? controller->property("contentHeight").toDouble() - controller->height()
                                 : controller->property("contentWidth").toDouble() - controller->width();
        // With nothing to scroll, the start and the end would be the same place and the drag below
        // would pass without moving.
        ASSERT_GT(range, 0);

        // Dragging the bar to the far end shows the end of the content; back to the start, its start.
        const QPointF grip = sceneRect(thumb).center();
        // Aims 40 past the region's edge, so the offset has to stop at its limit instead of
        // following the pointer.
        const QPointF end = c.vertical ? QPointF(grip.x(), sceneRect(region).bottom() + 40)
                                       : QPointF(sceneRect(region).right() + 40, grip.y());
        QTest::mousePress(view_.get(), Qt::LeftButton, {}, grip.toPoint());
        // Goes by way of the halfway point, so the bar gets a movement in steps rather than a
        // single jump.
        QTest::mouseMove(view_.get(), ((grip + end) / 2).toPoint());
        QTest::mouseMove(view_.get(), end.toPoint());
        QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, end.toPoint());
        EXPECT_DOUBLE_EQ(controller->property(offset.toUtf8()).toDouble(), range);
        const QRectF moved = region->mapRectFromItem(thumb, QRectF(0, 0, thumb->width(), thumb->height()));
        // At the far end the bar keeps the same distance of 2 that it had from the start.
        EXPECT_NEAR(c.vertical ? moved.bottom() : moved.right(),
                    (c.vertical ? region->height() : region->width()) - 2, 0.5);

        // A point on the bar's track just inside its start: 4 from the outer edge falls within the
        // bar, which covers 2 to 7, and 3 along it is just past its beginning at 2. The thumb is
        // at the far end by now, so a plain click has to bring the content back to offset 0.
        const QPointF start = sceneRect(region).topLeft() + QPointF(c.vertical ? region->width() - 4 : 3,
                                                                   c.vertical ? 3 : region->height() - 4);
        QTest::mouseClick(view_.get(), Qt::LeftButton, {}, start.toPoint());
        EXPECT_DOUBLE_EQ(controller->property(offset.toUtf8()).toDouble(), 0);
    }
}

TEST_F(TarnGallery, ThemeSwitchRepaintsPageAndGlass)
{
    for (const bool reduced : {true, false}) {
        SCOPED_TRACE(reduced ? "reduced" : "animated");
        MailMotion::instance().setAnimationsDisabled(reduced);
        // Both rounds start from a settled light theme; otherwise the second would begin dark and
        // the switch would change nothing.
        MailTheme::instance().setDark(false);
        settleTransitions();
        QQuickItem *fill = find(item("surfacePlain"), QStringLiteral("glassFill"));
        MailTheme::instance().setDark(true);
        // Checked straight after the switch in both rounds: the gallery's page changes at once,
        // and only the glass may take its time.
        EXPECT_EQ(root()->property("color").value<QColor>().rgba(), 0xFF000000u);
        // Reduced motion switches at once; otherwise the fill arrives when its transition ends.
        if (reduced) {
            EXPECT_EQ(fill->property("color").value<QColor>().rgba(), MailTheme::instance().frost().rgba());
        }
        // In the animated round this wait is what lets the fill arrive; in the reduced one it just
        // brings the new colours to the screen.
        settleTransitions();
        EXPECT_EQ(fill->property("color").value<QColor>().rgba(), MailTheme::instance().frost().rgba());
        EXPECT_EQ(grab().pixel(2, 2), 0xFF000000u);
    }
}

TEST(TarnFont, ThemeFamilyIsNotoSansCjkSc)
{
    EXPECT_TRUE(registerMailFonts());
    for (const int weight : {QFont::Normal, QFont::Medium, QFont::DemiBold, QFont::Bold}) {
        QFont font(MailTheme::fontFamily());
        font.setWeight(QFont::Weight(weight));
        // QFontInfo reports the font actually found, not the one asked for, so a weight that
        // silently falls back to another family fails here.
        EXPECT_EQ(QFontInfo(font).family(), mailFontFace()) << weight;
    }
    EXPECT_EQ(QGuiApplication::font().family(), MailTheme::fontFamily());
}

// Run by itself with the software renderer, which cannot blur.
TEST(TarnSoftwareRenderer, GlassHasNoBlurAndNoTransitions)
{
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    MailMotion::instance().followWindow(view);
    view.setSource(QUrl::fromLocalFile(QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui/TarnGallery.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The interface becomes available with the scene graph, so it is waited for rather than
    // expected as soon as the window is exposed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.rendererInterface() != nullptr; }, patience));
    ASSERT_EQ(view.rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
    // Nothing in this test switches animations off; reduced motion has to follow from the renderer
    // of the window handed to followWindow().
    EXPECT_TRUE(QTest::qWaitFor([] { return MailMotion::instance().reduced(); }, patience));
    EXPECT_DOUBLE_EQ(MailMotion::instance().blurSigma(), 0);
    EXPECT_EQ(MailMotion::instance().glassMs(), 0);
    EXPECT_EQ(MailMotion::instance().pressMs(), 0);

    QQuickItem *surface = find(view.rootObject(), QStringLiteral("blurSurface"));
    ASSERT_TRUE(surface);
    EXPECT_FALSE(surface->property("blurred").toBool());
    const QRectF rect = surface->mapRectToScene(QRectF(0, 0, surface->width(), surface->height()));
    // The stripes behind stay hidden under the frost.
    const QImage frosted = view.grabWindow();
    // An even row shows that no stripe comes through, and the next check that the even tone is the
    // frost over the page colour.
    EXPECT_EQ(sharpestStep(frosted, rect), 0);
    EXPECT_LE(distance(frosted.pixel(rect.center().toPoint()), over(MailTheme::instance().frost(), MailTheme::instance().page())),
              3);
    // Read back in the very next statement without waiting, which works because transitions take
    // no time here.
    surface->setProperty("selected", true);
    EXPECT_EQ(find(surface, QStringLiteral("glassFill"))->property("color").value<QColor>().rgba(),
              MailTheme::instance().accentTint().rgba());
    const QImage image = view.grabWindow();
    // Compared without a tolerance, unlike the frost above: the tint is expected to cover the page
    // completely.
    EXPECT_EQ(image.pixel(rect.center().toPoint()), MailTheme::instance().accentTint().rgb());
}

} // namespace
} // namespace corvane
