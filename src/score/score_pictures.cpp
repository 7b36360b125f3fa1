/*
 * Looks up score pictures by name, an empty name giving a null image.
 */
#include "score/score_pictures.h"

#include "layout/pictures.h"

namespace score {

Picture scorePicture(const QString &name)
{
    if (name.isEmpty())
        return Picture();
    return PictureItem::byName(name);
}

} // namespace score
