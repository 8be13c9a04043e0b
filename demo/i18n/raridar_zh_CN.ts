<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>DemoDetails</name>
    <message>
        <source>Details</source>
        <translation>详情</translation>
    </message>
    <message>
        <source>Camera</source>
        <translation>相机</translation>
    </message>
    <message>
        <source>Remark</source>
        <translation>备注</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>DemoMain</name>
    <message>
        <source>raridar demo</source>
        <translation>raridar 演示</translation>
    </message>
    <message>
        <source>Log in</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>Log out</source>
        <translation>登出</translation>
    </message>
    <message>
        <source>Details…</source>
        <translation>详情…</translation>
    </message>
    <message>
        <source>Users…</source>
        <translation>用户…</translation>
    </message>
    <message>
        <source>Send to controller</source>
        <translation>发送到控制器</translation>
    </message>
    <message>
        <source>Add images…</source>
        <translation>添加图片…</translation>
    </message>
    <message>
        <source>Full screen</source>
        <translation>全屏</translation>
    </message>
    <message>
        <source>Leave full screen</source>
        <translation>退出全屏</translation>
    </message>
    <message>
        <source>Cameras</source>
        <translation>相机</translation>
    </message>
    <message>
        <source>Plot</source>
        <translation>曲线</translation>
    </message>
    <message>
        <source>Image</source>
        <translation>图像</translation>
    </message>
    <message>
        <source>Zoom (%)</source>
        <translation>缩放（%）</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Site name</source>
        <translation>站点名称</translation>
    </message>
    <message>
        <source>kept across restarts</source>
        <translation>重启后保留</translation>
    </message>
    <message>
        <source>Operator note</source>
        <translation>操作员备注</translation>
    </message>
    <message>
        <source>Exposure (ms)</source>
        <translation>曝光（毫秒）</translation>
    </message>
    <message>
        <source>Administrator settings</source>
        <translation>管理员设置</translation>
    </message>
    <message>
        <source>Alarm threshold</source>
        <translation>报警阈值</translation>
    </message>
    <message>
        <source>Record all cameras</source>
        <translation>录制所有相机</translation>
    </message>
    <message>
        <source>File</source>
        <translation>文件</translation>
    </message>
    <message>
        <source>View</source>
        <translation>视图</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>账户</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>工具</translation>
    </message>
    <message>
        <source>Thumbnails</source>
        <translation>缩略图</translation>
    </message>
    <message>
        <source>No controller message yet</source>
        <translation>尚无控制器消息</translation>
    </message>
    <message>
        <source>Change password…</source>
        <translation>修改密码…</translation>
    </message>
</context>
<context>
    <name>Logout</name>
    <message>
        <source>Log out</source>
        <translation>登出</translation>
    </message>
    <message>
        <source>wrong password</source>
        <translation>密码错误</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
</context>
<context>
    <name>QGkApplication</name>
    <message>
        <source>Edits are not being saved: %1</source>
        <translation>输入的内容没有保存：%1</translation>
    </message>
</context>
<context>
    <name>QGkExeFilter</name>
    <message>
        <source>Select one or more files to open</source>
        <translation>选择要打开的文件</translation>
    </message>
    <message>
        <source>Images (*.png *.xpm *.jpg *.bmp)</source>
        <translation>图像 (*.png *.xpm *.jpg *.bmp)</translation>
    </message>
</context>
<context>
    <name>QGkMultiInputDialog</name>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>QGkUsersControl</name>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>确认登出 %1 ?</source>
        <translation>确认登出 %1 ?</translation>
    </message>
    <message>
        <source>Can&apos;t delete the root user!</source>
        <translation>不能删除根用户！</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head / &gt;&lt;body&gt;&lt;p&gt;&lt;span style = color:#00ff00;&gt;log in successful&lt; / span&gt;&lt; / p&gt;&lt; / body&gt;&lt; / html&gt;</source>
        <translation>&lt;html&gt;&lt;head / &gt;&lt;body&gt;&lt;p&gt;&lt;span style = color:#00ff00;&gt;登录成功&lt; / span&gt;&lt; / p&gt;&lt; / body&gt;&lt; / html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head / &gt;&lt;body&gt;&lt;p&gt;&lt;span style = color:#ff0000;&gt;log in failed&lt; / span&gt;&lt; / p&gt;&lt; / body&gt;&lt; / html&gt;</source>
        <translation>&lt;html&gt;&lt;head / &gt;&lt;body&gt;&lt;p&gt;&lt;span style = color:#ff0000;&gt;登录失败&lt; / span&gt;&lt; / p&gt;&lt; / body&gt;&lt; / html&gt;</translation>
    </message>
    <message>
        <source>Can&apos;t delete the current user!</source>
        <translation>不能删除当前用户！</translation>
    </message>
    <message>
        <source>Are you sure to delete the user:%1?</source>
        <translation>确定删除用户：%1？</translation>
    </message>
    <message>
        <source>wrong password!</source>
        <translation>密码错误！</translation>
    </message>
    <message>
        <source>please enter new password!</source>
        <translation>请输入新密码！</translation>
    </message>
    <message>
        <source>password isn&apos;t less than 3 charactor!</source>
        <translation>密码不能少于 3 个字符！</translation>
    </message>
    <message>
        <source>The tow new passwords do not matched!</source>
        <translation>两次输入的新密码不一致！</translation>
    </message>
    <message>
        <source>failed to change password!</source>
        <translation>修改密码失败！</translation>
    </message>
    <message>
        <source>success to change password!</source>
        <translation>修改密码成功！</translation>
    </message>
    <message>
        <source>nouser</source>
        <translation>未登录</translation>
    </message>
    <message>
        <source>The user %1 was not added: %2</source>
        <translation>未能添加用户 %1：%2</translation>
    </message>
    <message>
        <source>The user %1 was not deleted: %2</source>
        <translation>未能删除用户 %1：%2</translation>
    </message>
</context>
<context>
    <name>UsersAdmin</name>
    <message>
        <source>Users</source>
        <translation>用户</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>修改</translation>
    </message>
    <message>
        <source>操作员</source>
        <translation>操作员</translation>
    </message>
    <message>
        <source>管理员</source>
        <translation>管理员</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>Old password</source>
        <translation>原密码</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>新密码</translation>
    </message>
    <message>
        <source>New password again</source>
        <translation>再次输入新密码</translation>
    </message>
    <message>
        <source>New user name</source>
        <translation>新用户名</translation>
    </message>
</context>
<context>
    <name>UsersManager</name>
    <message>
        <source>Log in</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>Log out</source>
        <translation>登出</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
</context>
<context>
    <name>ViVuvoFilter</name>
    <message>
        <source>Demo plug-in ready</source>
        <translation>演示插件已就绪</translation>
    </message>
    <message>
        <source>Camera %1</source>
        <translation>相机 %1</translation>
    </message>
    <message>
        <source>Clicked: %1</source>
        <translation>点击：%1</translation>
    </message>
    <message>
        <source>Chose: %1</source>
        <translation>选择：%1</translation>
    </message>
    <message>
        <source>Zoom: %1%</source>
        <translation>缩放：%1%</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>on</source>
        <translation>开</translation>
    </message>
    <message>
        <source>off</source>
        <translation>关</translation>
    </message>
    <message>
        <source>Page %1</source>
        <translation>第 %1 页</translation>
    </message>
    <message>
        <source>Edited: %1</source>
        <translation>已编辑：%1</translation>
    </message>
    <message>
        <source>Controller: %1</source>
        <translation>控制器：%1</translation>
    </message>
    <message>
        <source>Another start: %1</source>
        <translation>另一次启动：%1</translation>
    </message>
    <message>
        <source>Sensor A</source>
        <translation>传感器 A</translation>
    </message>
    <message>
        <source>Sensor B</source>
        <translation>传感器 B</translation>
    </message>
    <message>
        <source>Zoom image</source>
        <translation>缩放图像</translation>
    </message>
    <message>
        <source>[%1] %2</source>
        <translation>[%1] %2</translation>
    </message>
    <message>
        <source>nouser</source>
        <translation>未登录</translation>
    </message>
    <message>
        <source>Gate</source>
        <translation>大门</translation>
    </message>
    <message>
        <source>Yard</source>
        <translation>院子</translation>
    </message>
    <message>
        <source>Dock</source>
        <translation>码头</translation>
    </message>
    <message>
        <source>Hall</source>
        <translation>大厅</translation>
    </message>
</context>
</TS>
