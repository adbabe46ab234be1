/*
 * Drives the wheel's angle with a timer. spinTo() resets the angle, works out the target and
 * starts the timer; each tick then moves the angle and signals it until the target is passed.
 */
#include "luck_draw_wheel.h"

#include <QTimer>

namespace {

int firstInterval = 1;
int growthPerTurn = 2;

} // namespace

const QMap<int, int> LuckDrawWheel::codeIndexMap = {
    { 2006, 0 },
    { 2007, 1 },
    { 0, 2 },
    { 5010, 3 },
    { 5011, 4 },
    { 9001, 5 },
    { 9005, 6 },
    { 9111, 7 },
    { 2003, 8 },
};

bool LuckDrawWheel::knowsCode(int code)
{
    return codeIndexMap.contains(code);
}

// With nine sectors, code 2007 (sector 1) gives (9 - 1) * 40 + 720 = 1040 degrees, and sector 0
// gives 1080.
int LuckDrawWheel::targetAngleFor(int code)
{
    // Turned counter-clockwise by the sector's angle, the sector is at the top.
    return (codeIndexMap.size() - codeIndexMap.value(code, 0)) * kSectorDegrees + 720;
}

void LuckDrawWheel::setPace(int firstIntervalMs, int growthPerTurnMs)
{
    firstInterval = firstIntervalMs;
    growthPerTurn = growthPerTurnMs;
}

LuckDrawWheel::LuckDrawWheel(QObject* parent)
    : QObject(parent)
    , spinTimer(new QTimer(this))
{
    spinTimer->setTimerType(Qt::PreciseTimer);
    connect(spinTimer, &QTimer::timeout, this, &LuckDrawWheel::tick);
}

bool LuckDrawWheel::isSpinning() const
{
    return spinTimer->isActive();
}

void LuckDrawWheel::reset()
{
    spinTimer->stop();
    _angle = 0;
    emit sglTurned(_angle);
}

void LuckDrawWheel::spinTo(int code)
{
    reset();
    _targetAngle = targetAngleFor(code);
    spinTimer->start(firstInterval);
}

void LuckDrawWheel::tick()
{
    _angle += 2;
    // For a target of 1040, the tick that makes 1042 is pulled back to 1040 and ends the spin.
    if (_angle > _targetAngle) {
        // The step that reached the target was shown; stop there.
        spinTimer->stop();
        _angle = _targetAngle;
        emit sglTurned(_angle);
        emit sglStopped();
        return;
    }
    // Steps of 2 from 0 meet 360 and 720 exactly; the default interval goes from 1 to 3 to 5 ms.
    if (_angle % 360 == 0)
        spinTimer->setInterval(spinTimer->interval() + growthPerTurn);
    emit sglTurned(_angle);
}
