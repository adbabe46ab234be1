#pragma once

#include <QMap>
#include <QObject>

class QTimer;

// The prize wheel's motion: where a prize code stops it and the spin there.
// Each tick turns it by 2 degrees; the tick interval starts short and grows
// with every full turn, so the wheel slows down before it stops. GUI thread.
class LuckDrawWheel : public QObject
{
    Q_OBJECT

public:
    // Prize code -> sector, numbered clockwise from the top of the unturned picture.
    static const QMap<int, int> codeIndexMap;
    static constexpr int kSectorDegrees = 40;

    // Whether the wheel has a sector for the code.
    static bool knowsCode(int code);
    // At least two full turns; at rest the code's sector is at the top
    // (a code without a sector stops like sector 0).
    static int targetAngleFor(int code);

    // Tick intervals: the first turn's, and what each full turn adds. Tests shorten them.
    static void setPace(int firstIntervalMs, int growthPerTurnMs);

    explicit LuckDrawWheel(QObject* parent = nullptr);

    int angle() const { return _angle; }
    int targetAngle() const { return _targetAngle; }
    bool isSpinning() const;

    // Back to the rest position; a spin under way stops.
    void reset();
    // Starts from the rest position towards the code's sector.
    void spinTo(int code);

signals:
    void sglTurned(int angle);
    // The spin has reached its target, which is the last position shown.
    void sglStopped();

private:
    void tick();

    QTimer* spinTimer;
    int _angle = 0;
    int _targetAngle = 0;
};
