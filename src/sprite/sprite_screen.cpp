/*
 * Keeps, for each background picture, a singly linked list of on-screen sprites reached through
 * the picture's sprites field. New nodes are appended at the tail, so later nodes are drawn over
 * earlier ones. Showing, moving or removing a sprite edits that list first and then refreshes the
 * affected rectangle on every display that shows the picture. A refresh clips the rectangle to
 * both buffers, redraws the picture without sprites into the second buffer, draws the sprites that
 * meet it on top, and presents it. Removals unlink a node before its rectangle is refreshed, so
 * the redraw no longer includes it.
 */
#include "sprite/sprite_screen.h"

#include <algorithm>
#include <cstdlib>

#include "base/error_arg.h"
#include "base/error_codes.h"
#include "display/display.h"
#include "display/display_pixels.h"
#include "display/layer.h"
#include "display/layer_redraw.h"
#include "display/layer_system.h"
#include "display/picture.h"
#include "display/window_present.h"
#include "gfx/bitmap.h"
#include "gfx/clip_region.h"
#include "gfx/position.h"
#include "sprite/sprite.h"

namespace {

// Treating the address of the sprites field as the head link lets one pointer-to-link loop unlink
// or append at the head exactly as at any later node.
qzOnScreenSprite** ListOf(qzBGPic* pic) { return reinterpret_cast<qzOnScreenSprite**>(&pic->sprites); }

// The picture sprites are shown on: the current display's, while drawing goes to the display.
qzBGPic* CurrentSpritePicture() {
    qzDisplay* display = CurrentDisplay();
    return display ? display->bgpic : nullptr;
}

// The displays that show the picture get the rectangle redrawn.
void RefreshPictureRect(VmState* state, qzBGPic* pic, int32_t x, int32_t y, int32_t width, int32_t height) {
    for (qzDisplay* d = FirstDisplay(); d; d = NextDisplay(d))
        if (d->bgpic == pic) RefreshSpriteRect(state, d, x, y, width, height);
}

// A null picture gives null. DrawSpriteFrame moves a found node rather than adding a second one,
// so the first match is the sprite's node.
qzOnScreenSprite* FindNode(qzBGPic* pic, const qzObjectId& id) {
    for (qzOnScreenSprite* node = pic ? *ListOf(pic) : nullptr; node; node = node->next)
        if (SameObjectId(node->id, id)) return node;
    return nullptr;
}

// A node that is not in the list leaves the list unchanged.
void Unlink(qzBGPic* pic, qzOnScreenSprite* node) {
    for (qzOnScreenSprite** link = ListOf(pic); *link; link = &(*link)->next) {
        if (*link == node) {
            *link = node->next;
            return;
        }
    }
}

// True when the old and new boxes overlap or merely abut, since a difference below width + 1 means
// at most width. Example: width 10, x 0 then 10 gives 10 < 11, so one union rectangle covers both
// boxes.
bool Overlap(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, int32_t height) {
    return std::abs(int64_t(x1) - x2) < width + 1 && std::abs(int64_t(y1) - y2) < height + 1;
}

}  // namespace

// The id lookup must return this very header, and a region marked freePending counts as gone. Only
// after both checks is the stored pointer handed out.
const qzClipRegion* OnScreenSpriteClip(const qzOnScreenSprite* node) {
    if (!node->clip) return nullptr;
    qzObjectHeader* found = FindObjectById(QZ_TYPE_CLIPREGION, node->clipId);
    if (found != &node->clip->header || node->clip->freePending) return nullptr;
    return node->clip;
}

qzOnScreenSprite* FirstOnScreenSprite(const qzBGPic* pic) {
    return pic ? static_cast<qzOnScreenSprite*>(pic->sprites) : nullptr;
}

int32_t CountPictureSprites(const qzBGPic* pic) {
    int32_t count = 0;
    for (const qzOnScreenSprite* node = FirstOnScreenSprite(pic); node; node = node->next) count++;
    return count;
}

int32_t CountCurrentSprites() { return CountPictureSprites(CurrentSpritePicture()); }

int CheckOutputSelection(const qzDisplay* display) {
    switch (display->outputKind) {
    case QZ_OUTPUT_BGPICLAYERS: return ERR_SELECTBG;
    case QZ_OUTPUT_MASK: return ERR_SELECTMASK;
    case QZ_OUTPUT_ALPHA: return ERR_SELECTALPHACHANNEL;
    // With double buffering off and a background picture as the select target, the result is
    // ERR_SELECTBG. With double buffering on or parked, it is ERR_ENDDOUBLEBUFFER. Otherwise an
    // anim target gives ERR_SELECTANIM, and anything else, including no record, gives
    // ERR_SELECTBRUSH.
    case QZ_OUTPUT_BITMAP: {
        // Bitmap output without double buffering is a selection: a background picture selected for
        // drawing into its pixels is a SelectBGPic as well.
        const qzBGPic* record = display->selectRecord;
        if (!display->doubleBuffer && record && record->selectTarget[0] == QZ_TYPE_BGPIC) return ERR_SELECTBG;
        if (display->doubleBuffer || display->doubleBufferSelectParked) return ERR_ENDDOUBLEBUFFER;
        return record && record->selectTarget[0] == QZ_TYPE_ANIM ? ERR_SELECTANIM : ERR_SELECTBRUSH;
    }
    default: return 0;
    }
}

int CheckSpriteOutput(VmState*) {
    const qzDisplay* display = CurrentDisplay();
    if (!display) return ERR_WRONGUSAGE;
    if (int error = CheckOutputSelection(display)) return error;
    // Sprites are refused while the display has layers on, or while its picture has layers of its
    // own.
    if (display->layersEnabled || (display->bgpic && PictureHasLayers(display->bgpic))) return ERR_LAYERSOFF;
    return 0;
}

void RefreshSpriteRect(VmState* state, qzDisplay* display, int32_t x, int32_t y, int32_t width, int32_t height) {
    qzBGPic* pic = display->bgpic;
    qzBitMap* buffer = display->secondBuffer;
    if (!pic || !buffer || !display->displayBuffer) return;
    // Clipping runs in 64 bits so that x + width cannot overflow. Example: x -5, width 20, buffers
    // 640 wide gives x1 0, x2 15, so 15 columns are drawn.
    const int64_t x1 = std::max<int64_t>(x, 0), y1 = std::max<int64_t>(y, 0);
    const int64_t x2 = std::min<int64_t>(int64_t(x) + width, std::min(buffer->width, display->displayBuffer->width));
    const int64_t y2 = std::min<int64_t>(int64_t(y) + height, std::min(buffer->height, display->displayBuffer->height));
    if (x2 <= x1 || y2 <= y1) return;
    const int32_t cx = int32_t(x1), cy = int32_t(y1), cw = int32_t(x2 - x1), ch = int32_t(y2 - y1);
    // The picture is rebuilt first without sprites, then the sprites are drawn over it in list
    // order. Reversing these steps would let the rebuild erase the sprites.
    RedrawPictureLayers(state, display, pic, buffer, cx, cy, cw, ch, QZ_REDRAW_NOSPRITES);
    DrawPictureSprites(state, display, pic, buffer, cx, cy, cw, ch);
    PresentPictureRect(display, buffer, cx, cy, cw, ch);
}

void DrawPictureSprites(VmState* state, qzDisplay*, qzBGPic* pic, qzBitMap* dst, int32_t x, int32_t y, int32_t width,
                        int32_t height) {
    if (!dst) return;
    for (const qzOnScreenSprite* node = FirstOnScreenSprite(pic); node; node = node->next) {
        const int64_t x1 = std::max<int64_t>(x, node->x), y1 = std::max<int64_t>(y, node->y);
        // Each sprite's box is intersected with the rectangle, and the intersection's offset from
        // the sprite's corner becomes the source position within the frame.
        const int64_t x2 = std::min<int64_t>(int64_t(x) + width, int64_t(node->x) + node->width);
        const int64_t y2 = std::min<int64_t>(int64_t(y) + height, int64_t(node->y) + node->height);
        if (x2 <= x1 || y2 <= y1) continue;
        qzSpriteFrame frame;
        // Frames are stored 1-based in nodes but fetched 0-based. A frame whose bitmaps cannot be
        // fetched, or that has no colour bitmap, is skipped.
        if (!GetSpriteFrameBitmaps(node->sprite, node->frame - 1, &frame) || !frame.bitmap) continue;
        BlitLayerBitmap(state, {frame.bitmap, frame.mask, frame.alpha}, int32_t(x1 - node->x), int32_t(y1 - node->y),
                        dst, int32_t(x1), int32_t(y1), int32_t(x2 - x1), int32_t(y2 - y1), 0, OnScreenSpriteClip(node));
    }
}

int DisplayHasSpriteIn(const qzDisplay* display, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (display->outputKind != QZ_OUTPUT_DISPLAY) return 0;
    for (const qzOnScreenSprite* node = FirstOnScreenSprite(display->bgpic); node; node = node->next) {
        // The corners are inclusive: a sprite at x 10 with width 5 covers columns 10 to 14, so a
        // rectangle starting at x1 15 misses it.
        if (int64_t(node->x) + node->width - 1 < x1 || node->x > x2) continue;
        if (int64_t(node->y) + node->height - 1 < y1 || node->y > y2) continue;
        return 1;
    }
    return 0;
}

int DrawSpriteFrame(VmState* state, const qzObjectId& id, int32_t x, int32_t y, int32_t frame) {
    qzSprite* sprite = nullptr;
    int error = FindSprite(state, id, &sprite, 0);
    if (error) return error;
    // Frame 0 is accepted and means the next frame; anything above frameCount is rejected.
    if (frame < 0 || frame > sprite->frameCount) return ERR_ANIMFRAME;
    qzDisplay* display = CurrentDisplay();
    qzBGPic* pic = display ? display->bgpic : nullptr;
    if (!pic) return ERR_WRONGUSAGE;
    const qzSize size = PictureSize(pic);
    x = ResolveXPosition(x, sprite->width, size.width, 0, 0);
    y = ResolveYPosition(y, sprite->height, size.height, 0, 0);

    if (qzOnScreenSprite* node = FindNode(pic, sprite->header.id)) {
        // Example: with frameCount 3, frame 3 wraps to 1 and frame 2 advances to 3.
        if (frame == 0) frame = node->frame >= sprite->frameCount ? 1 : node->frame + 1;
        // Nothing is redrawn when frame, position and sprite are all unchanged.
        if (frame == node->frame && x == node->x && y == node->y && node->sprite == sprite) return 0;
        const int32_t oldX = node->x, oldY = node->y;
        node->frame = frame;
        node->x = x;
        node->y = y;
        node->sprite = sprite;
        // Example: width 10, old x 0, new x 4 gives one refresh at left 0 with width 14.
        if (Overlap(oldX, oldY, x, y, node->width, node->height)) {
            const int64_t left = std::min(oldX, x), top = std::min(oldY, y);
            const int64_t w = std::abs(int64_t(oldX) - x) + node->width;
            const int64_t h = std::abs(int64_t(oldY) - y) + node->height;
            // The union size is clamped because it is computed in 64 bits.
            RefreshPictureRect(state, pic, int32_t(left), int32_t(top), int32_t(std::min<int64_t>(w, INT32_MAX)),
                               int32_t(std::min<int64_t>(h, INT32_MAX)));
        } else {
            // Boxes that are apart are refreshed separately, so the gap between them is not
            // repainted.
            RefreshPictureRect(state, pic, oldX, oldY, node->width, node->height);
            RefreshPictureRect(state, pic, x, y, node->width, node->height);
        }
        return 0;
    }
    qzOnScreenSprite* node = new qzOnScreenSprite;
    node->id = sprite->header.id;
    node->x = x;
    node->y = y;
    node->width = sprite->width;
    node->height = sprite->height;
    node->frame = frame == 0 ? 1 : frame;
    node->sprite = sprite;
    // The picture's clip region at show time is kept along with its id, so that OnScreenSpriteClip
    // can check later that it still exists.
    node->clip = static_cast<qzClipRegion*>(pic->clipRegion);
    if (node->clip) node->clipId = node->clip->header.id;
    // Appending at the tail puts the new sprite over every sprite already shown.
    qzOnScreenSprite** tail = ListOf(pic);
    while (*tail) tail = &(*tail)->next;
    *tail = node;
    RefreshPictureRect(state, pic, x, y, node->width, node->height);
    return 0;
}

int FindOnScreenSprite(const qzObjectId& id, qzOnScreenSprite** out) {
    *out = FindNode(CurrentSpritePicture(), id);
    if (*out) return 0;
    // A handle id reports ERR_SPRITEONSCREEN2. A numbered id records its number as the error
    // argument and reports ERR_SPRITEONSCREEN.
    if (id.pointer) return ERR_SPRITEONSCREEN2;
    SetErrorArgIndex(id.number);
    return ERR_SPRITEONSCREEN;
}

int RemoveSprite(VmState* state, const qzObjectId& id) {
    qzSprite* sprite = nullptr;
    int error = FindSprite(state, id, &sprite, QZ_FINDSPRITE_MODIFY);
    if (error) return error;
    qzOnScreenSprite* node = nullptr;
    error = FindOnScreenSprite(id, &node);
    if (error) return error;
    qzBGPic* pic = CurrentSpritePicture();
    // The node is unlinked before the refresh so the redraw leaves it out, and it is deleted only
    // afterwards because the refresh reads its box.
    Unlink(pic, node);
    RefreshPictureRect(state, pic, node->x, node->y, node->width, node->height);
    delete node;
    return 0;
}

int RemoveAllSprites(VmState* state, int keep) {
    qzDisplay* display = CurrentDisplay();
    qzBGPic* pic = display ? display->bgpic : nullptr;
    if (!pic) return 0;
    // Any locked sprite aborts before anything changes, so either all sprites go or none do.
    for (const qzOnScreenSprite* node = FirstOnScreenSprite(pic); node; node = node->next)
        if (node->sprite->locked) return ERR_LOCKEDOBJ;
    if (keep) {
        // The picture as shown, sprites included, becomes the display's picture.
        if (display->displayBuffer && display->secondBuffer) {
            const int32_t w = std::min(display->displayBuffer->width, display->secondBuffer->width);
            const int32_t h = std::min(display->displayBuffer->height, display->secondBuffer->height);
            RedrawPictureLayers(state, display, pic, display->secondBuffer, 0, 0, w, h, QZ_REDRAW_NOSPRITES);
            DrawPictureSprites(state, display, pic, display->secondBuffer, 0, 0, w, h);
            CopyBitmapRect(display->secondBuffer, 0, 0, display->displayBuffer, 0, 0, w, h);
        }
        FreeOnScreenSpriteList(state, pic);
        return 0;
    }
    RemovePictureSprites(state, pic);
    return 0;
}

void RemovePictureSprites(VmState* state, qzBGPic* pic) {
    // The head is popped before its refresh, so each redraw shows only the sprites still listed.
    while (qzOnScreenSprite* node = pic ? *ListOf(pic) : nullptr) {
        *ListOf(pic) = node->next;
        RefreshPictureRect(state, pic, node->x, node->y, node->width, node->height);
        delete node;
    }
}

void TakeSpriteOffAllPictures(VmState* state, const qzSprite* sprite) {
    for (qzBGPic* pic = FirstBGPic(); pic; pic = reinterpret_cast<qzBGPic*>(pic->header.next)) {
        // The link advances only past kept nodes. After an unlink, *link already holds the next
        // node to test.
        for (qzOnScreenSprite** link = ListOf(pic); *link;) {
            qzOnScreenSprite* node = *link;
            if (node->sprite != sprite) {
                link = &node->next;
                continue;
            }
            *link = node->next;
            // A null state skips the redraw but still frees the node.
            if (state) RefreshPictureRect(state, pic, node->x, node->y, node->width, node->height);
            delete node;
        }
    }
}

void FreeOnScreenSpriteList(VmState*, qzBGPic* pic) {
    // The picture must not be null because its list head is read directly, and the state is
    // unused.
    while (qzOnScreenSprite* node = *ListOf(pic)) {
        *ListOf(pic) = node->next;
        delete node;
    }
}
